// mirvale-cli report: the reports of a record written without a window, through the same
// preparation and painting as the preview.
#include "cli/clirun.h"
#include "reportfixture.h"

#include <QImage>
#include <QRegularExpression>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Counts page objects by matching "/Type /Page" with any spacing, while the lookahead skips
// "/Pages", the page-tree node. The file is read as Latin-1 so that every byte maps to one
// character for the regular expression. Returns -1 when the file cannot be opened, which no
// expected count equals.
int pdfPageCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(f.readAll())); it.hasNext(); it.next())
        ++n;
    return n;
}

} // namespace

// All slots share one fixture, and its records are made once in initTestCase. The output files go
// into m_out.
class TstReportCli : public QObject
{
    Q_OBJECT

private:
    ReportFixture f;
    QTemporaryDir m_out;
    // Cure numbers of the four records. They stay 0 until initTestCase has added them.
    int m_single = 0;
    int m_threeLead = 0;
    int m_spo2 = 0;
    int m_long = 0;

    // QT_QPA_PLATFORM is removed from the child's environment, so every run checks that the
    // command works without it.
    Run cli(const QStringList &args)
    {
        // The command chooses the off-screen platform itself.
        return test::cli(f.ctx->dir, args, RunOptions().withoutEnv(QStringLiteral("QT_QPA_PLATFORM")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.startWithPatient(2));
        // The four records: 7 single-lead pages; 6 pages in mode 3; 31 pages with SpO2, one
        // desaturation per page and so 31 events; and 16 single-lead pages.
        m_single = f.addPagedRecord(5, 7);
        m_threeLead = f.addPagedRecord(3, 6);
        m_spo2 = f.addPagedRecord(5, 31, 13, true);
        m_long = f.addPagedRecord(5, 16);
        // addPagedRecord returns 0 on failure, so this stops the whole class if any record was not
        // written.
        QVERIFY(m_single && m_threeLead && m_spo2 && m_long);
    }

    // The expected page counts are: 7 pages fit one printed page and 16 need two; 31 desaturation
    // events need two; and the three-lead waveform page prints as three pages.
    void pdfOfEachKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("pages");
        QTest::newRow("all pages, 7 pages") << "all"
                                            << "single" << 1;
        QTest::newRow("all pages, 16 pages") << "all"
                                             << "long" << 2;
        QTest::newRow("all pages, mode 3 with 6 pages") << "all"
                                                        << "three" << 2;
        QTest::newRow("desaturation, 31 events") << "desat"
                                                 << "spo2" << 2;
        QTest::newRow("waveform page, three-lead") << "wave"
                                                   << "three" << 3;
        QTest::newRow("waveform page") << "wave"
                                       << "single" << 1;
        QTest::newRow("analysis") << "analysis"
                                  << "single" << 1;
        QTest::newRow("events") << "events"
                                << "three" << 1;
        QTest::newRow("SpO2") << "spo2"
                              << "spo2" << 1;
    }
    void pdfOfEachKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, record);
        QFETCH(int, pages);
        // Any record name other than the first three selects the 16-page record.
        const int cure = record == QLatin1String("single")  ? m_single
                         : record == QLatin1String("three") ? m_threeLead
                         : record == QLatin1String("spo2")  ? m_spo2
                                                            : m_long;
        const QString pdf = m_out.filePath(kind + QLatin1Char('-') + record + QStringLiteral(".pdf"));
        const Run r =
            cli({QStringLiteral("report"), QStringLiteral("--id"), QStringLiteral("P-1"), QStringLiteral("--cure"),
                 QString::number(cure), QStringLiteral("--kind"), kind, QStringLiteral("--pdf"), pdf});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(pdfPageCount(pdf), pages);
        // Besides the file, the command prints the page count on standard output as
        // "pages\t<n>\n".
        QVERIFY(r.out.contains(QStringLiteral("pages\t%1\n").arg(pages)));
    }

    // Saves page 2 of the three-lead waveform report as JPEG at 100 % zoom. Asking for page 4 of a
    // report with only 3 pages must fail with exit code 1 and say how many pages it has.
    void jpegOfOnePage()
    {
        const QString jpg = m_out.filePath(QStringLiteral("wave-2.jpg"));
        const Run r = cli({QStringLiteral("report"), QStringLiteral("--id"), QStringLiteral("P-1"),
                           QStringLiteral("--cure"), QString::number(m_threeLead), QStringLiteral("--kind"),
                           QStringLiteral("wave"), QStringLiteral("--jpg"), jpg, QStringLiteral("--page"),
                           QStringLiteral("2"), QStringLiteral("--zoom"), QStringLiteral("100")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QImage image;
        QVERIFY(image.load(jpg, "JPG"));
        QCOMPARE(image.size(), QSize(1123, 794)); // landscape A4 at 96 dpi
        const Run beyond =
            cli({QStringLiteral("report"), QStringLiteral("--id"), QStringLiteral("P-1"), QStringLiteral("--cure"),
                 QString::number(m_threeLead), QStringLiteral("--kind"), QStringLiteral("wave"),
                 QStringLiteral("--jpg"), jpg, QStringLiteral("--page"), QStringLiteral("4")});
        QCOMPARE(beyond.code, 1);
        QVERIFY2(beyond.err.contains(QStringLiteral("has 3 pages")), qPrintable(beyond.err));
    }

    // Cure 1 is the first record added, the single-lead one, which has no SpO2 data. An unknown
    // kind, or both --pdf and --jpg, exits with 2 and a message that mentions "--kind". Refusals
    // about the data or the output place exit with 1.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString pdf = m_out.filePath(QStringLiteral("refused.pdf"));
        QTest::newRow("SpO2 report without SpO2 data")
            << QStringList{"--id", "P-1", "--cure", "1", "--kind", "spo2", "--pdf", pdf} << 1 << "no SpO2 data";
        QTest::newRow("desaturation report without SpO2 data")
            << QStringList{"--id", "P-1", "--cure", "1", "--kind", "desat", "--pdf", pdf} << 1 << "no SpO2 data";
        QTest::newRow("unknown record") << QStringList{"--id", "P-1", "--cure", "99", "--kind", "wave", "--pdf", pdf}
                                        << 1 << "no record 99";
        QTest::newRow("unknown kind") << QStringList{"--id", "P-1", "--cure", "1", "--kind", "ekg", "--pdf", pdf} << 2
                                      << "--kind";
        QTest::newRow("both outputs") << QStringList{"--id", "P-1",   "--cure", "1",     "--kind",
                                                     "wave", "--pdf", pdf,      "--jpg", "x.jpg"}
                                      << 2 << "--kind";
        QTest::newRow("unwritable place")
            << QStringList{"--id", "P-1", "--cure", "1", "--kind", "wave", "--pdf", "/nonexistent-dir/report.pdf"} << 1
            << "report.pdf";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run r = cli(QStringList{QStringLiteral("report")} + args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // A refused run must not leave a partial PDF behind.
        QVERIFY(!QFile::exists(m_out.filePath(QStringLiteral("refused.pdf"))));
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TstReportCli)
#include "tst_reportcli.moc"
