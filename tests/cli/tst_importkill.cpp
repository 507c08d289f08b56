// An import killed (SIGKILL) at random moments: every row it leaves has its complete record
// file, and once the program directory is opened again no file is left without its row. Real
// mirvale-cli processes on a real program directory and a generated type D SpO2 storage.
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "records/recordregistry.h"
#include "store/database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

const QString kCaseId = QStringLiteral("AB-12");

// A record as a complete import leaves it: its file name and its bytes.
struct Stored
{
    QString name;
    QByteArray bytes;
};

} // namespace

class TstImportKill : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_storage;
    QString m_emptyHome;         // initialised, with the patient, nothing imported
    QMap<QString, Stored> m_ref; // by start, from a complete import
    qint64 m_wholeMs = 0;        // the complete import, process start to end
    qint64 m_registrationMs = 0; // its registration step
    int m_homes = 0;

    ProgramDir copyOfEmptyHome()
    {
        const ProgramDir dir(m_tmp.filePath(QStringLiteral("home%1").arg(++m_homes)));
        const Run copied = run(QStringLiteral("cp"), {QStringLiteral("-a"), m_emptyHome, dir.root()});
        if (copied.finished() && copied.code != 0)
            QTest::qFail(qPrintable(copied.what()), __FILE__, __LINE__);
        return dir;
    }
    QStringList patientFiles(const ProgramDir &dir, QDir::Filters extra = {})
    {
        return QDir(dir.patientDir(kCaseId)).entryList(QDir::Files | extra, QDir::Name);
    }
    // The rows as (start, file name), checked against the complete import.
    void checkRows(const ProgramDir &dir, QStringList *names);

private slots:
    void initTestCase();
    void killedAtRandomMoments();
};

void TstImportKill::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    const ProgramDir empty(m_tmp.filePath(QStringLiteral("empty")));
    m_emptyHome = empty.root();
    QVERIFY(ensureDirectory(empty.lan()));
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), empty.lanFile(QStringLiteral("English.ini"))));
    QCOMPARE(cli(empty, {QStringLiteral("init")}).code, 0);
    QCOMPARE(cli(empty, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"), kCaseId,
                         QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
    // The SpO2 recorder's storage: continuous records of paired pages.
    m_storage = m_tmp.filePath(QStringLiteral("storage"));
    const Run made = cli(empty, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                                 QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--modes"),
                                 QStringLiteral("5"), QStringLiteral("--pages"), QStringLiteral("4"),
                                 QStringLiteral("--records"), QStringLiteral("40"), m_storage});
    QVERIFY2(made.code == 0, qPrintable(made.err));

    // A complete import: the records and files every interrupted one is compared with.
    const ProgramDir ref = copyOfEmptyHome();
    QElapsedTimer t;
    t.start();
    const Run whole =
        cli(ref, {QStringLiteral("import"), QStringLiteral("--id"), kCaseId, m_storage, QStringLiteral("--timing")});
    m_wholeMs = t.elapsed();
    QVERIFY2(whole.code == 0, qPrintable(whole.err));
    QVERIFY(whole.out.startsWith(QStringLiteral("added\t40\t")));
    const QRegularExpressionMatch timing =
        QRegularExpression(QStringLiteral("registration (\\d+) ms")).match(whole.out);
    QVERIFY(timing.hasMatch());
    m_registrationMs = timing.captured(1).toLongLong();
    Database db(QStringLiteral("reference"));
    QCOMPARE(db.open(ref.database()), Database::OpenResult::Ok);
    for (const Row &r : db.rows(QStringLiteral("select StarTime, TFileName from CureInfo_Table"))) {
        const QString name = r.value(QStringLiteral("TFileName")).toString();
        m_ref.insert(r.value(QStringLiteral("StarTime")).toString(),
                     {name, contentOf(ref.patientDir(kCaseId) + QLatin1Char('/') + name + QStringLiteral(".dat"))});
    }
    QCOMPARE(m_ref.size(), 40);
    for (const Stored &s : std::as_const(m_ref))
        QVERIFY(!s.bytes.isEmpty());
}

void TstImportKill::checkRows(const ProgramDir &dir, QStringList *names)
{
    Database db(QStringLiteral("check%1").arg(m_homes));
    QCOMPARE(db.open(dir.database()), Database::OpenResult::Ok);
    const QList<Row> rows = db.rows(QStringLiteral("select StarTime, TFileName from CureInfo_Table"));
    // The import registers its records as one unit.
    QVERIFY2(rows.isEmpty() || rows.size() == m_ref.size(), qPrintable(QString::number(rows.size())));
    for (const Row &r : rows) {
        const QString start = r.value(QStringLiteral("StarTime")).toString();
        const QString name = r.value(QStringLiteral("TFileName")).toString();
        QVERIFY2(m_ref.contains(start), qPrintable(start));
        QCOMPARE(name, m_ref.value(start).name);
        const QString file = dir.patientDir(kCaseId) + QLatin1Char('/') + name + QStringLiteral(".dat");
        QVERIFY2(contentOf(file) == m_ref.value(start).bytes, qPrintable(file));
        *names << name + QStringLiteral(".dat");
    }
    names->sort();
}

void TstImportKill::killedAtRandomMoments()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u; a complete import takes %lld ms, its registration %lld ms", seed, m_wholeMs, m_registrationMs);
    QRandomGenerator random(seed);
    const int kills = 16;
    int midway = 0;      // kills that left files of the import behind before the program cleaned up
    int registering = 0; // kills that cut a registration short (its list of files still there)
    bool reimported = false;
    const QString journal = QStringLiteral("/ECGData/.records-in-progress");
    for (int i = 0; i < kills; ++i) {
        const ProgramDir dir = copyOfEmptyHome();
        QProcess p;
        p.start(QStringLiteral(MIRVALE_CLI_EXE), {QStringLiteral("--home"), dir.root(), QStringLiteral("import"),
                                                  QStringLiteral("--id"), kCaseId, m_storage});
        QVERIFY(p.waitForStarted());
        if (i % 4 == 0) {
            // Anywhere in the run.
            p.waitForFinished(int(random.bounded(double(m_wholeMs))));
        } else {
            // Within the registration: once it has begun its list of files, after a random part
            // of the time it takes.
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(dir.root() + journal) && p.state() != QProcess::NotRunning &&
                   !p.waitForFinished(0) && waited.elapsed() < 60000)
                QThread::usleep(100);
            QThread::usleep(static_cast<unsigned long>(random.bounded(double(m_registrationMs) * 1300.0)));
        }
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            QVERIFY(p.waitForFinished());
        }
        if (QFileInfo::exists(dir.root() + journal))
            ++registering;

        // Right after the kill: every row has its complete file.
        QStringList rowFiles;
        checkRows(dir, &rowFiles);
        const QStringList left = patientFiles(dir, QDir::Hidden);
        if (left != rowFiles)
            ++midway;
        // Files without rows are only those of the unfinished registration, listed for removal.
        for (const QString &name : left)
            if (!rowFiles.contains(name))
                QVERIFY2(QFileInfo::exists(dir.root() + journal), qPrintable(name));

        if (left != rowFiles && !reimported) {
            // The first run cut short midway is imported again by the program itself: it removes
            // what was left, and ends with the same records as a complete import and nothing else.
            reimported = true;
            const Run again = cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), kCaseId, m_storage});
            QVERIFY2(again.code == 0, qPrintable(again.err));
            QStringList all;
            checkRows(dir, &all);
            QCOMPARE(all.size(), m_ref.size());
            QCOMPARE(patientFiles(dir, QDir::Hidden), all);
        } else {
            // Opened again for writing, the program removes them: what was not registered is not there.
            {
                Database db(QStringLiteral("recover%1").arg(i));
                QCOMPARE(db.open(dir.database()), Database::OpenResult::Ok);
                RecordRegistry registry(db, dir);
                QVERIFY2(registry.finishInterrupted(), qPrintable(registry.lastError()));
            }
            QCOMPARE(patientFiles(dir, QDir::Hidden), rowFiles);
        }
        QVERIFY(!QFileInfo::exists(dir.root() + journal));
        QDir(dir.root()).removeRecursively();
    }
    qInfo("%d of %d kills cut a registration short, %d left files of the import behind", registering, kills, midway);
    // A test that never stopped a registration midway would prove nothing.
    QVERIFY(registering > 0);
}

QTEST_GUILESS_MAIN(TstImportKill)
#include "tst_importkill.moc"
