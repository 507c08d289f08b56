// mirvale-cli send against a real PACS: Orthanc started on loopback with a throw-away
// configuration and storage. A waveform and its report are stored and found under the patient
// in the study the export names; a refused association (wrong AE title) and a port where nothing
// listens are reported, with nothing claimed sent and nothing stored.
#include "cli/clirun.h"
#include "cli/clihome.h"
#include "common/fileutil.h"
#include "common/programdir.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Called AE title Orthanc answers to. address() and unreachablePort build their targets from it.
// Because Orthanc checks the called title (DicomCheckCalledAet), refusedAssociation's WRONGAET is
// turned away at association time.
const char *const kPacsAet = "MVPACS";

// A loopback port free at the time of asking.
quint16 freePort()
{
    QTcpServer server;
    // Port 0 lets the system pick a port. The server is destroyed on return, so the port is only
    // known to be free at this moment. If listen fails, serverPort() is 0, and initTestCase checks
    // for that.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Reads one tag as Latin-1 text. An unreadable file and a missing tag both give an empty string,
// so callers comparing two results cannot tell these cases apart.
QString dicomString(const QString &path, const DcmTagKey &key)
{
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return QString();
    OFString value;
    file.getDataset()->findAndGetOFString(key, value);
    return QString::fromLatin1(value.c_str());
}

QStringList lines(const QString &text)
{
    // SkipEmptyParts keeps a trailing newline from adding a row: "a\nb\n" gives two rows, which
    // the row counts in the send tests rely on.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TstExportPacs : public QObject
{
    Q_OBJECT

private:
    // Holds the CLI home, the Orthanc storage, config and log, and the exported files. It must be
    // declared before m_dir, because m_dir's initializer reads it, and members are built in
    // declaration order.
    QTemporaryDir m_tmp;
    ProgramDir m_dir{m_tmp.filePath(QStringLiteral("home"))};
    // Orthanc runs as a child process. It is started in initTestCase and stopped in
    // cleanupTestCase; its merged output goes to orthanc.log in m_tmp.
    QProcess m_orthanc;
    // Both ports are chosen by freePort in initTestCase and written into Orthanc's config; 0 means
    // not yet chosen.
    quint16 m_httpPort = 0;
    quint16 m_dicomPort = 0;
    QNetworkAccessManager m_http;

    QJsonDocument rest(const QString &path, const QByteArray &post = QByteArray(), int *status = nullptr);
    QString address() const { return QStringLiteral("%1@127.0.0.1:%2").arg(QLatin1String(kPacsAet)).arg(m_dicomPort); }
    int instanceCount();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reportAsDicom();
    void sendsWaveformAndReport();
    void refusedObject();
    void refusedAssociation();
    void unreachablePort();
};

// Synchronous REST call: a GET when post is null, otherwise a JSON POST. It waits in a local event
// loop for the reply or 20 s. If the reply is unfinished, the body is empty and the status reads
// 0. That body, or a non-JSON one, yields a null document whose array() is empty, so callers see
// zero results instead of a crash.
QJsonDocument TstExportPacs::rest(const QString &path, const QByteArray &post, int *status)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // isNull, not isEmpty, picks GET: the default QByteArray() is null, while a posted body always
    // has content here.
    QNetworkReply *reply = post.isNull() ? m_http.get(request) : m_http.post(request, post);
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // deleteLater rather than delete, because after a timeout the reply may still be in flight.
    reply->deleteLater();
    return QJsonDocument::fromJson(body);
}

int TstExportPacs::instanceCount()
{
    // Counts every instance in Orthanc, across all patients, so it only works as a before/after
    // comparison or with test order in mind.
    return static_cast<int>(rest(QStringLiteral("/instances")).array().size());
}

void TstExportPacs::initTestCase()
{
    // Only /usr/sbin and /usr/bin are searched, not PATH.
    const QString orthanc =
        QStandardPaths::findExecutable(QStringLiteral("Orthanc"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    QVERIFY2(!orthanc.isEmpty(), "Orthanc is missing: scripts/install-deps.sh installs orthanc");
    m_httpPort = freePort();
    m_dicomPort = freePort();
    // Each freePort server closes before the next call, so both calls can return the same port;
    // this check catches that and the 0 failure value.
    QVERIFY(m_httpPort != 0 && m_dicomPort != 0 && m_httpPort != m_dicomPort);
    const QString storage = m_tmp.filePath(QStringLiteral("orthanc-storage"));
    QVERIFY(QDir().mkpath(storage));
    // Orthanc listens on loopback only, with no authentication, and keeps its index and storage in
    // the temporary directory. The only registered modality is MIRVALE, and DicomAlwaysAllowStore
    // is false, so stores from any other calling title (refusedObject's STRANGER) are refused
    // after the association is accepted.
    QJsonObject config{{"Name", "MirvaleTest"},
                       {"StorageDirectory", storage},
                       {"IndexDirectory", storage},
                       {"HttpServerEnabled", true},
                       {"HttpPort", m_httpPort},
                       {"RemoteAccessAllowed", false},
                       {"AuthenticationEnabled", false},
                       {"DicomServerEnabled", true},
                       {"DicomAet", kPacsAet},
                       {"DicomPort", m_dicomPort},
                       {"DicomCheckCalledAet", true},
                       // Stores only from the program's AE title: another caller's objects are refused.
                       {"DicomAlwaysAllowStore", false},
                       {"DicomModalities", QJsonObject{{"mirvale", QJsonArray{"MIRVALE", "127.0.0.1", 104}}}},
                       {"Plugins", QJsonArray()}};
    const QString configPath = m_tmp.filePath(QStringLiteral("orthanc.json"));
    QString error;
    QVERIFY2(writeFileAtomically(configPath, QJsonDocument(config).toJson(), &error), qPrintable(error));
    m_orthanc.setProcessChannelMode(QProcess::MergedChannels);
    m_orthanc.setStandardOutputFile(m_tmp.filePath(QStringLiteral("orthanc.log")));
    m_orthanc.start(orthanc, {configPath});
    QVERIFY2(m_orthanc.waitForStarted(), qPrintable(m_orthanc.errorString()));
    // Up when its REST API answers.
    bool up = false;
    // Polls /system up to 300 times with 100 ms pauses (about 30 s plus request time). It stops
    // early once the process is no longer running, so a crashed Orthanc fails quickly with a
    // pointer to its log.
    for (int i = 0; i < 300 && !up && m_orthanc.state() == QProcess::Running; ++i) {
        int status = 0;
        rest(QStringLiteral("/system"), QByteArray(), &status);
        up = status == 200;
        if (!up)
            QTest::qWait(100);
    }
    QVERIFY2(up, "Orthanc did not start; see orthanc.log");

    // A patient with a type D record imported from a generated storage.
    QVERIFY(ensureDirectory(m_dir.lan()));
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), m_dir.lanFile(QStringLiteral("English.ini"))));
    // Each step must exit 0. One generated type D storage (one record of 4 pages) is imported
    // under both PX-9 and PX-REFUSE, so both patients have cure 1 for the send tests.
    for (const QStringList &args :
         QList<QStringList>{{"init"},
                            {"patient", "add", "--id", "PX-9", "--name", "Harriet Quill", "--sex", "1"},
                            {"make-storage", "--family", "D", "--version", "2.3", "--modes", "5", "--records", "1",
                             "--pages", "4", m_tmp.filePath(QStringLiteral("storage"))},
                            {"import", "--id", "PX-9", m_tmp.filePath(QStringLiteral("storage"))},
                            {"patient", "add", "--id", "PX-REFUSE", "--name", "Refused Report"},
                            {"import", "--id", "PX-REFUSE", m_tmp.filePath(QStringLiteral("storage"))}}) {
        const Run r = cli(m_dir, args);
        QVERIFY2(r.code == 0, qPrintable(r.what()));
    }
}

void TstExportPacs::cleanupTestCase()
{
    // Asks Orthanc to stop, kills it after 15 s, then waits up to 5 s more, so the storage
    // directory is not in use when m_tmp is removed.
    if (m_orthanc.state() != QProcess::NotRunning) {
        m_orthanc.terminate();
        if (!m_orthanc.waitForFinished(15000))
            m_orthanc.kill();
        m_orthanc.waitForFinished(5000);
    }
}

// report --dicom: the report PDF in the study of the record's waveform, accepted by dciodvfy.
void TstExportPacs::reportAsDicom()
{
    const QString file = m_tmp.filePath(QStringLiteral("report.dcm"));
    const Run r = cli(m_dir, {"report", "--id", "PX-9", "--cure", "1", "--kind", "wave", "--dicom", file},
                      RunOptions().withTimeout(300000));
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QCOMPARE(dicomString(file, DCM_SOPClassUID), QStringLiteral("1.2.840.10008.5.1.4.1.1.104.1"));
    QCOMPARE(dicomString(file, DCM_MIMETypeOfEncapsulatedDocument), QStringLiteral("application/pdf"));
    QCOMPARE(dicomString(file, DCM_PatientID), QStringLiteral("PX-9"));
    const QString out = m_tmp.filePath(QStringLiteral("export-report"));
    QVERIFY(QDir().mkpath(out));
    const Run exported = cli(m_dir, {"export", "--id", "PX-9", "--cure", "1", "--format", "dicom", "--out", out});
    QVERIFY2(exported.code == 0, qPrintable(exported.what()));
    // Third tab-separated field of the export's first output row is the written file's path. An
    // export that prints no rows would fail on first() rather than on a comparison.
    const QString waveform = lines(exported.out).first().split(QLatin1Char('\t')).at(2);
    // The report joins the waveform's study but must sit in its own series.
    QCOMPARE(dicomString(file, DCM_StudyInstanceUID), dicomString(waveform, DCM_StudyInstanceUID));
    QVERIFY(dicomString(file, DCM_SeriesInstanceUID) != dicomString(waveform, DCM_SeriesInstanceUID));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("dciodvfy"));
    QVERIFY2(!tool.isEmpty(), "dciodvfy is missing: scripts/install-deps.sh installs dicom3tools");
    const Run checked = run(tool, {file});
    QVERIFY2(checked.finished(), qPrintable(checked.what()));
    // Only errors fail the check: a line starting with "Error", at the very start or after a
    // newline, in either stream. Warnings from dciodvfy are tolerated.
    QVERIFY2(!(checked.err + checked.out).contains(QLatin1String("\nError")) &&
                 !(checked.err + checked.out).startsWith(QLatin1String("Error")),
             qPrintable(checked.err));
}

void TstExportPacs::sendsWaveformAndReport()
{
    // With --report wave, one row is expected for the waveform and one for the report, each shaped
    // "stored\t1\t<kind>\t<uid>".
    const Run sent = cli(m_dir, {"send", "--id", "PX-9", "--cure", "1", "--to", address(), "--report", "wave"},
                         RunOptions().withTimeout(300000));
    QVERIFY2(sent.code == 0, qPrintable(sent.what()));
    const QStringList rows = lines(sent.out);
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows.at(0).startsWith(QLatin1String("stored\t1\twaveform\t")), qPrintable(rows.at(0)));
    QVERIFY2(rows.at(1).startsWith(QLatin1String("stored\t1\treport\t")), qPrintable(rows.at(1)));

    // The study the export names for the record.
    const QString out = m_tmp.filePath(QStringLiteral("export"));
    QVERIFY(QDir().mkpath(out));
    const Run exported =
        cli(m_dir, {"export", "--id", "PX-9", "--cure", "1", "--format", "dicom", "--out", out});
    QVERIFY2(exported.code == 0, qPrintable(exported.what()));
    const QString file = lines(exported.out).first().split(QLatin1Char('\t')).at(2);
    const QString studyUid = dicomString(file, DCM_StudyInstanceUID);
    QVERIFY(!studyUid.isEmpty());
    // Field 3 of the waveform row is compared with the exported file's SOP Instance UID, so send
    // and export must give the record the same instance UID.
    QCOMPARE(rows.at(0).split(QLatin1Char('\t')).at(3), dicomString(file, DCM_SOPInstanceUID));

    // Orthanc holds one study of the patient with the waveform series and the report series.
    const QJsonArray studies = rest(QStringLiteral("/tools/find"),
                                    QJsonDocument(QJsonObject{{"Level", "Study"},
                                                              {"Expand", true},
                                                              {"Query", QJsonObject{{"PatientID", "PX-9"}}}})
                                        .toJson())
                                   .array();
    QCOMPARE(studies.size(), 1);
    const QJsonObject study = studies.at(0).toObject();
    QCOMPARE(study.value("MainDicomTags").toObject().value("StudyInstanceUID").toString(), studyUid);
    QCOMPARE(study.value("PatientMainDicomTags").toObject().value("PatientName").toString(),
             QStringLiteral("Harriet Quill"));
    QStringList modalities;
    // Series come back in no fixed order, so modalities are sorted before being compared with DOC
    // (report) and ECG (waveform).
    for (const QJsonValue &id : study.value("Series").toArray())
        modalities << rest(QStringLiteral("/series/") + id.toString())
                          .object()
                          .value("MainDicomTags")
                          .toObject()
                          .value("Modality")
                          .toString();
    modalities.sort();
    QCOMPARE(modalities, (QStringList{"DOC", "ECG"}));
    // Exactly 2 instances in all of Orthanc holds only because QtTest runs slots in declaration
    // order. reportAsDicom stores nothing in Orthanc, and the refusal tests come after this one.
    QCOMPARE(instanceCount(), 2);

    // Sending again stores the same instances again: still one study of two instances.
    const Run again = cli(m_dir, {"send", "--id", "PX-9", "--cure", "1", "--to", address()},
                          RunOptions().withTimeout(300000));
    QVERIFY2(again.code == 0, qPrintable(again.what()));
    QCOMPARE(instanceCount(), 2);
}

// Objects the PACS refuses after accepting the association (a calling AE title it does not
// store from): each is reported as not stored with the reason, the exit code says so, and the
// PACS holds nothing of the patient.
void TstExportPacs::refusedObject()
{
    // The called title is right, so the association is accepted. The calling title STRANGER is not
    // the registered MIRVALE, so each object is refused. The summary counts both: "2 of 2".
    const Run r = cli(m_dir, {"send", "--id", "PX-REFUSE", "--cure", "1", "--to", address(), "--calling", "STRANGER",
                              "--report", "wave", "--timeout", "10"},
                      RunOptions().withTimeout(300000));
    QCOMPARE(r.code, 1);
    const QStringList rows = lines(r.out);
    QVERIFY2(rows.size() == 2, qPrintable(r.out + r.err));
    QVERIFY2(rows.at(0).startsWith(QLatin1String("failed\t1\twaveform\t")), qPrintable(rows.at(0)));
    QVERIFY2(rows.at(1).startsWith(QLatin1String("failed\t1\treport\t")), qPrintable(rows.at(1)));
    QVERIFY2(r.err.contains(QLatin1String("2 of 2 objects not stored")), qPrintable(r.err));
    // An instance-level query for PX-REFUSE must find nothing, showing that neither refused object
    // was kept.
    const QJsonArray found = rest(QStringLiteral("/tools/find"),
                                  QJsonDocument(QJsonObject{{"Level", "Instance"},
                                                            {"Query", QJsonObject{{"PatientID", "PX-REFUSE"}}}})
                                      .toJson())
                                 .array();
    QCOMPARE(found.size(), 0);
}

void TstExportPacs::refusedAssociation()
{
    // Captured before the send so the final check holds whatever earlier tests stored.
    const int before = instanceCount();
    const Run r = cli(m_dir, {"send", "--id", "PX-9", "--cure", "1", "--to",
                              QStringLiteral("WRONGAET@127.0.0.1:%1").arg(m_dicomPort), "--timeout", "10"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("no association with WRONGAET@127.0.0.1")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("nothing sent")), qPrintable(r.err));
    // No output row may say stored, not even a partial one.
    QVERIFY2(!r.out.contains(QLatin1String("stored")), qPrintable(r.out));
    QCOMPARE(instanceCount(), before);
}

void TstExportPacs::unreachablePort()
{
    // The probe server behind freePort is already closed, so nothing listens on this port, and the
    // short timeout keeps the failure quick.
    const quint16 closed = freePort();
    const Run r = cli(m_dir, {"send", "--id", "PX-9", "--cure", "1", "--to",
                              QStringLiteral("%1@127.0.0.1:%2").arg(QLatin1String(kPacsAet)).arg(closed), "--timeout",
                              "5"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("no association with")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("nothing sent")), qPrintable(r.err));
    QVERIFY2(!r.out.contains(QLatin1String("stored")), qPrintable(r.out));
}

// No widgets are used, but the network calls still need the event loop this main provides.
QTEST_GUILESS_MAIN(TstExportPacs)
#include "tst_export_pacs.moc"
