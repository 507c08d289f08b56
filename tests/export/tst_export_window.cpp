// The export window in every language, the export run with its progress and cancel, and the
// record list's "Export..." item.
#include "common/fileutil.h"
#include "export/ui/exportdialog.h"
#include "export/ui/exportrunner.h"
#include "export/ui/pacssenddialog.h"
#include "export/ui/pacssendrunner.h"
#include "import/pageblock.h"
#include "settings/languagepack.h"
#include "settings/ui/messages.h"
#include "shell/ui/recordlisttab.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace mirvale;

namespace {

// A continuous single-lead record of `pages` pages with a few R marks.
ExportSource makeSource(const QString &dir, int pages)
{
    // Each call writes the same file name in dir, so a later call replaces the earlier record
    // file. If the file cannot be opened, the source comes back with only recordFile set.
    ExportSource s;
    s.recordFile = dir + QStringLiteral("/20260105-4.dat");
    QFile file(s.recordFile);
    if (!file.open(QIODevice::WriteOnly))
        return s;
    for (int k = 0; k < pages; ++k) {
        PageBlock page = PageBlock::forMode(5);
        page.header.mode = 5;
        page.header.family = kFamilyTypeD;
        // Pages are 30 s apart, matching CLTime = 30 * pages below.
        page.header.setDateTime(QDateTime(QDate(2026, 1, 5), QTime(9, 30, 0)).addSecs(30 * k));
        for (int i = 0; i < kSamplesPerPage; ++i) {
            // Baseline 500 plus a ramp of i % 40, so values run 500..539. The R mark is set on
            // samples 3, 153, 303, and so on. For example, i = 153 gives 500 + 33 = 533 with
            // kRWaveBit set. The word is stored low byte first.
            const quint16 word = static_cast<quint16>((500 + i % 40) | (i % 150 == 3 ? kRWaveBit : 0));
            page.samples[2 * i] = static_cast<char>(word & 0xFF);
            page.samples[2 * i + 1] = static_cast<char>(word >> 8);
        }
        file.write(encodePageBlock(page));
    }
    s.record.CureNo = 4;
    s.record.Mode = 5;
    s.record.DeviceType = kFamilyTypeD;
    s.record.CLTime = 30 * pages;
    s.record.StarTime = QDateTime(QDate(2026, 1, 5), QTime(9, 30, 0));
    s.record.TFileName = QStringLiteral("20260105-4");
    // Patient id WX-9 and TFileName together give the exported name WX-9_20260105-4.edf that
    // runnerExportsWithProgress expects.
    s.patient = {QStringLiteral("WX-9"), QStringLiteral("Wen Xiu"), 1, 30.0};
    return s;
}

} // namespace

class TstExportWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    // Built from m_tmp's path, which works only because m_tmp is declared first.
    ProgramDir m_dir{m_tmp.filePath(QStringLiteral("home"))};

private slots:
    void initTestCase();
    void dialogInEveryLanguage_data();
    void dialogInEveryLanguage();
    void dialogRefusesBadChoices();
    void runnerExportsWithProgress();
    void runnerCancelLeavesNoFile();
    void runnerStopsWithItsWindow();
    void recordListOffersExport();
    void pacsDialogInEveryLanguage_data();
    void pacsDialogInEveryLanguage();
    void pacsDialogRefusesBadAddress();
    void pacsRunnerReportsUnreachable();
};

void TstExportWindow::initTestCase()
{
    // The tests below read the messages that would be shown back from Messages::history() after
    // each action.
    Messages::setUnattended(true);
    QVERIFY(ensureDirectory(m_dir.lan()));
    // Copies all three language files into the home's lan directory, so useLanguage can load
    // languages 1 to 3.
    for (const char *f : {"Chinese.ini", "English.ini", "Tw.ini"})
        QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(f), m_dir.lanFile(QLatin1String(f))));
}

void TstExportWindow::dialogInEveryLanguage_data()
{
    // Row 0 never calls useLanguage and so shows the built-in texts. Rows 1 to 3 pass their number
    // to useLanguage.
    QTest::addColumn<int>("language");
    QTest::newRow("built-in") << 0;
    QTest::newRow("Chinese") << 1;
    QTest::newRow("English") << 2;
    QTest::newRow("Traditional") << 3;
}

void TstExportWindow::dialogInEveryLanguage()
{
    QFETCH(int, language);
    LanguagePack lang;
    if (language > 0)
        lang.useLanguage(m_dir, language);
    ExportDialog dialog(lang, m_tmp.path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Only a loaded pack has an expTitle to compare against; the built-in row is checked just for
    // a non-empty title.
    if (language > 0)
        QCOMPARE(dialog.windowTitle(), lang.text(QStringLiteral("expTitle")));
    QVERIFY(!dialog.windowTitle().isEmpty());
    QVERIFY(dialog.width() <= 1280 && dialog.height() <= 768);
    // Every caption is shown whole.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        QVERIFY2(!button->text().isEmpty() && button->width() >= button->sizeHint().width(),
                 qPrintable(button->text()));
    const QString shots = QStringLiteral(MIRVALE_BINARY_DIR "/screenshots");
    QVERIFY(ensureDirectory(shots));
    // One screenshot per language, named by the row's number.
    QVERIFY(dialog.grab().save(shots + QStringLiteral("/export_dialog_%1.png").arg(language)));
    QCOMPARE(dialog.folder(), m_tmp.path());
    QCOMPARE(dialog.options().format, ExportFormat::Edf);
    QVERIFY(!dialog.options().anonymise);
}

void TstExportWindow::dialogRefusesBadChoices()
{
    LanguagePack lang;
    lang.useLanguage(m_dir, LanguagePack::English);
    // The dialog is never executed, so result() keeps its initial Rejected until a click accepts
    // it. The missing "nowhere" folder is refused first with expNoDir.
    ExportDialog dialog(lang, m_tmp.filePath(QStringLiteral("nowhere")));
    auto *run = dialog.findChild<QPushButton *>(QStringLiteral("BitBtnExport"));
    QVERIFY(run);
    run->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Messages::history().last().text, lang.text(QStringLiteral("expNoDir")));

    dialog.setFolder(m_tmp.path());
    dialog.findChild<QCheckBox *>(QStringLiteral("chkAnon"))->setChecked(true);
    // A pseudonym containing "/" is refused with expBadPseudonym; "STUDY-1" is accepted, and both
    // choices reach options().
    dialog.findChild<QLineEdit *>(QStringLiteral("edtPseudonym"))->setText(QStringLiteral("a/b"));
    run->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Messages::history().last().text, lang.text(QStringLiteral("expBadPseudonym")));

    dialog.findChild<QLineEdit *>(QStringLiteral("edtPseudonym"))->setText(QStringLiteral("STUDY-1"));
    run->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.options().anonymise);
    QCOMPARE(dialog.options().pseudonym, QStringLiteral("STUDY-1"));
}

void TstExportWindow::runnerExportsWithProgress()
{
    LanguagePack lang;
    lang.useLanguage(m_dir, LanguagePack::English);
    QTemporaryDir out;
    QWidget window;
    window.show();
    std::vector<ExportSource> sources{makeSource(m_tmp.path(), 40)};
    // Empty options give EDF output. The progress dialog's maximum equals the source's 40 pages.
    // The done message appends the record count as " ( 1 )".
    ExportRunner *runner = ExportRunner::start(&window, sources, out.path(), {}, lang);
    QSignalSpy finished(runner, &ExportRunner::finished);
    auto *progress = window.findChild<QProgressDialog *>(QStringLiteral("Form_ExportProgress"));
    QVERIFY(progress);
    QCOMPARE(progress->maximum(), 40);
    QVERIFY(finished.wait(60000));
    const auto outcome = finished.first().first().value<ExportRunner::Outcome>();
    QCOMPARE(outcome.records, 1);
    QVERIFY(outcome.failures.isEmpty());
    QCOMPARE(outcome.files, QStringList{QDir(out.path()).filePath(QStringLiteral("WX-9_20260105-4.edf"))});
    QVERIFY(QFileInfo::exists(outcome.files.first()));
    QVERIFY(
        Messages::history().last().text.startsWith(lang.text(QStringLiteral("expDone")) + QStringLiteral(" ( 1 )")));
}

void TstExportWindow::runnerCancelLeavesNoFile()
{
    LanguagePack lang;
    lang.useLanguage(m_dir, LanguagePack::English);
    QTemporaryDir out;
    QWidget window;
    // 400 pages in SCP format give the run time to be cancelled by the immediate click. The output
    // directory must then be empty, hidden files included, so no partial file may remain.
    std::vector<ExportSource> sources{makeSource(m_tmp.path(), 400)};
    ExportOptions options;
    options.format = ExportFormat::Scp;
    ExportRunner *runner = ExportRunner::start(&window, sources, out.path(), options, lang);
    QSignalSpy finished(runner, &ExportRunner::finished);
    auto *progress = window.findChild<QProgressDialog *>(QStringLiteral("Form_ExportProgress"));
    QVERIFY(progress);
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), lang.text(QStringLiteral("expCancel")));
    cancel->click();
    QVERIFY(finished.wait(60000));
    const auto outcome = finished.first().first().value<ExportRunner::Outcome>();
    QVERIFY(outcome.cancelled);
    QCOMPARE(outcome.records, 0);
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The window goes while the export runs: the run is stopped and waited for, and no result box
// is shown over a window that is gone.
void TstExportWindow::runnerStopsWithItsWindow()
{
    LanguagePack lang;
    lang.useLanguage(m_dir, LanguagePack::English);
    QTemporaryDir out;
    ExportOptions options;
    options.format = ExportFormat::Scp;
    // Cleared so that the final isEmpty check sees only what this run produced.
    Messages::clearHistory();
    {
        QWidget window;
        QPointer<ExportRunner> runner =
            ExportRunner::start(&window, {makeSource(m_tmp.path(), 400)}, out.path(), options, lang);
        QVERIFY(runner);
        QVERIFY(window.findChild<QProgressDialog *>(QStringLiteral("Form_ExportProgress")));
    }
    // The window is destroyed at the end of the scope while the export runs. Processing events
    // lets any queued result message through, and the history must stay empty.
    QCoreApplication::processEvents();
    QVERIFY(Messages::history().isEmpty());
}

void TstExportWindow::recordListOffersExport()
{
    LanguagePack lang;
    lang.useLanguage(m_dir, LanguagePack::English);
    RecordListTab tab;
    std::vector<TuserFileRec> records(3);
    // Rows 0, 1 and 2 hold cure numbers 7, 6 and 5, which the expected lists below depend on.
    for (int i = 0; i < 3; ++i) {
        records[static_cast<size_t>(i)].CureNo = 7 - i;
        records[static_cast<size_t>(i)].StarTime = QDateTime(QDate(2026, 1, 5), QTime(9, i, 0));
        records[static_cast<size_t>(i)].Mode = 1;
    }
    tab.fill(records, lang, QStringLiteral("yyyy/MM/dd"));
    tab.applyTexts(lang);
    tab.setRecordCommandsEnabled(true);
    auto *item = tab.findChild<QAction *>(QStringLiteral("N_Export"));
    QVERIFY(item);
    QCOMPARE(item->text(), lang.text(QStringLiteral("N_Export")));
    QVERIFY(item->isEnabled());
    QSignalSpy requested(&tab, &RecordListTab::exportRequested);
    // Nothing ticked: the row the menu was opened on.
    tab.resize(900, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const QPoint onRow = tab.list()->visualItemRect(tab.list()->topLevelItem(1)).center();
    // Emitting the signal directly records the row under the menu without opening a popup. With
    // nothing ticked, the request carries that row's 6.
    emit tab.list()->customContextMenuRequested(onRow);
    item->trigger();
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.first().first().value<QList<int>>(), QList<int>{6});
    // Ticked rows win over the row under the menu.
    tab.list()->topLevelItem(0)->setCheckState(RecordListTab::ColNumber, Qt::Checked);
    tab.list()->topLevelItem(2)->setCheckState(RecordListTab::ColNumber, Qt::Checked);
    item->trigger();
    // Ticked rows are reported in row order, 7 then 5, ignoring row 1 where the menu was opened.
    QCOMPARE(requested.last().first().value<QList<int>>(), (QList<int>{7, 5}));
    // "Send to PACS..." beside it takes the same records.
    auto *send = tab.findChild<QAction *>(QStringLiteral("N_SendPacs"));
    QVERIFY(send);
    QCOMPARE(send->text(), lang.text(QStringLiteral("N_SendPacs")));
    QSignalSpy sendRequested(&tab, &RecordListTab::sendRequested);
    send->trigger();
    QCOMPARE(sendRequested.size(), 1);
    QCOMPARE(sendRequested.first().first().value<QList<int>>(), (QList<int>{7, 5}));
    // Disabling record commands must disable both menu items together.
    tab.setRecordCommandsEnabled(false);
    QVERIFY(!item->isEnabled());
    QVERIFY(!send->isEnabled());
}

void TstExportWindow::pacsDialogInEveryLanguage_data()
{
    // Reuses the export dialog's rows, so both dialogs are checked with the same four languages.
    dialogInEveryLanguage_data();
}

void TstExportWindow::pacsDialogInEveryLanguage()
{
    QFETCH(int, language);
    LanguagePack lang;
    if (language > 0)
        lang.useLanguage(m_dir, language);
    PacsSendDialog dialog(lang, QStringLiteral("PACS@10.0.0.5:104"), QStringLiteral("MIRVALE"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (language > 0)
        QCOMPARE(dialog.windowTitle(), lang.text(QStringLiteral("pacsTitle")));
    QVERIFY(!dialog.windowTitle().isEmpty());
    QVERIFY(dialog.width() <= 1280 && dialog.height() <= 768);
    for (QLabel *label : dialog.findChildren<QLabel *>())
        QVERIFY2(!label->text().isEmpty() && label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        QVERIFY2(!button->text().isEmpty() && button->width() >= button->sizeHint().width(),
                 qPrintable(button->text()));
    const QString shots = QStringLiteral(MIRVALE_BINARY_DIR "/screenshots");
    QVERIFY(ensureDirectory(shots));
    QVERIFY(dialog.grab().save(shots + QStringLiteral("/pacs_dialog_%1.png").arg(language)));
    // The address passed in is shown unchanged.
    QCOMPARE(dialog.addressText(), QStringLiteral("PACS@10.0.0.5:104"));
}

void TstExportWindow::pacsDialogRefusesBadAddress()
{
    LanguagePack lang;
    lang.useLanguage(m_dir, LanguagePack::English);
    // "no address" does not parse as CALLED@host:port, so the send is refused with pacsBadAddress.
    PacsSendDialog dialog(lang, QStringLiteral("no address"), QStringLiteral("MIRVALE"));
    auto *send = dialog.findChild<QPushButton *>(QStringLiteral("BitBtnSend"));
    QVERIFY(send);
    send->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Messages::history().last().text, lang.text(QStringLiteral("pacsBadAddress")));
    dialog.findChild<QLineEdit *>(QStringLiteral("edtPacsAddress"))->setText(QStringLiteral("ORTHANC@127.0.0.1:4242"));
    // A calling title containing a backslash keeps the dialog from accepting, even though the
    // address is valid; "WARD3" then lets it through.
    dialog.findChild<QLineEdit *>(QStringLiteral("edtCallingAet"))->setText(QStringLiteral("BAD\\AET"));
    send->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    dialog.findChild<QLineEdit *>(QStringLiteral("edtCallingAet"))->setText(QStringLiteral("WARD3"));
    send->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The accepted text is split into called title, host and port, and the calling title comes
    // from its own field.
    const PacsAddress a = dialog.address();
    QCOMPARE(a.calledAeTitle, QStringLiteral("ORTHANC"));
    QCOMPARE(a.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(a.port, 4242);
    QCOMPARE(a.callingAeTitle, QStringLiteral("WARD3"));
}

// A PACS that cannot be reached: the result box says nothing was stored and why.
void TstExportWindow::pacsRunnerReportsUnreachable()
{
    LanguagePack lang;
    lang.useLanguage(m_dir, LanguagePack::English);
    quint16 port = 0;
    {
        // The probe closes at the end of this scope, so nothing listens on the port the runner
        // then tries.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QWidget window;
    std::vector<ExportSource> sources{makeSource(m_tmp.path(), 2)};
    const auto address = PacsAddress::parse(QStringLiteral("PACS@127.0.0.1:%1").arg(port));
    QVERIFY(address);
    PacsSendRunner *runner = PacsSendRunner::start(&window, sources, *address, lang);
    QSignalSpy finished(runner, &PacsSendRunner::finished);
    QVERIFY(window.findChild<QProgressDialog *>(QStringLiteral("Form_PacsProgress")));
    QVERIFY(finished.wait(60000));
    const QString shown = Messages::history().last().text;
    // " ( 0 )" is the stored count. The message must also carry pacsFail and the association error
    // naming the unreachable address.
    QVERIFY2(shown.startsWith(lang.text(QStringLiteral("pacsDone")) + QStringLiteral(" ( 0 )")), qPrintable(shown));
    QVERIFY2(shown.contains(lang.text(QStringLiteral("pacsFail"))), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("no association with PACS@127.0.0.1")), qPrintable(shown));
}

// The dialogs and record list are widgets, so this main provides a full GUI application.
QTEST_MAIN(TstExportWindow)
#include "tst_export_window.moc"
