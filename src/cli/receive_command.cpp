/*
 * Runs a wireless reception for one patient until something ends it, then prints the records the
 * run added. It first notes the patient's highest CureNo. It then drives WirelessReception from a
 * local QEventLoop and stops that loop through finish on the first of these: a stop signal, the
 * idle timeout, an end request, a lost port, an abandoned transfer, a received type-D or stored
 * measurement, or a storage failure. After the loop, reception.end() runs and the new
 * CureInfo_Table rows are printed, followed by the failure reason when the exit code is not 0.
 */
#include "cli/receive_command.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "common/datetimes.h"
#include "wireless/wirelessreception.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mirvale {

namespace {

// SIGINT and SIGTERM end the reception through a pipe that the event loop watches.
int g_signalPipe[2] = {-1, -1};

// The handler only writes one byte, a call allowed inside a signal handler; the write end is
// non-blocking, so a full pipe drops the byte instead of blocking the process.
extern "C" void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Installs onStopSignal for SIGINT and SIGTERM over a fresh pipe and puts the previous handlers
// back when destroyed; because it uses the one global pipe, only one instance may exist at a time.
class StopSignals
{
public:
    StopSignals()
    {
        // If the pipe cannot be made, no handler is installed, readEnd gives -1, and the signals
        // keep their previous behaviour.
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action
        {
        };
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        m_installed = true;
    }
    ~StopSignals()
    {
        // Old handlers are restored before the pipe is closed, so a signal arriving now never
        // writes to a closed descriptor.
        if (!m_installed)
            return;
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    int readEnd() const { return m_installed ? g_signalPipe[0] : -1; }

private:
    struct sigaction m_oldInt
    {
    };
    struct sigaction m_oldTerm
    {
    };
    bool m_installed = false;
};

} // namespace

int cliReceive(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    const QStringList unknown = a.unknown({QStringLiteral("id"), QStringLiteral("port"), QStringLiteral("seconds")});
    if (!unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    bool hasId = false;
    bool hasPort = false;
    bool hasSeconds = false;
    const QString caseId = a.option(QStringLiteral("id"), &hasId);
    const QString port = a.option(QStringLiteral("port"), &hasPort);
    const QString secondsText = a.option(QStringLiteral("seconds"), &hasSeconds);
    if (!hasId || caseId.isEmpty() || !hasPort || port.isEmpty() || !a.positional().isEmpty()) {
        err << "mirvale-cli: receive needs --id CASEID --port PATH\n";
        return 2;
    }
    int idleSeconds = 0;
    if (hasSeconds) {
        bool ok = false;
        idleSeconds = secondsText.toInt(&ok);
        if (!ok || idleSeconds <= 0) {
            err << "mirvale-cli: --seconds takes a whole number of seconds above 0\n";
            return 2;
        }
    }

    auto session = CliSession::open(dir, err, CliAccess::Write);
    if (!session)
        return 1;
    const auto patient = session->patient(caseId, err);
    if (!patient)
        return 1;
    const QVariantMap byPatient{{QStringLiteral("idx"), patient->indexNo}};
    const auto before = session->db().fetch(
        QStringLiteral("select coalesce(max(CureNo), 0) as LastNo from CureInfo_Table where IndexNo = :idx"),
        byPatient);
    if (!before) {
        err << "mirvale-cli: " << before.error().message << "\n";
        return 1;
    }
    // coalesce turns a patient without records into 0; e.g. a patient with records 1 to 4 gives 4,
    // and records 5 and 6 made by this run are the ones printed at the end.
    const int lastCureNo = before->isEmpty() ? 0 : before->front().value(QStringLiteral("LastNo")).toInt();

    StopSignals stopSignals;
    QEventLoop loop;
    int code = 0;
    QString reason;
    // Only the first call with a non-empty reason sets the exit code, and later calls just quit
    // again; an empty reason quits with the code left at 0.
    const auto finish = [&](int exitCode, const QString &why) {
        if (reason.isEmpty() && !why.isEmpty()) {
            code = exitCode;
            reason = why;
        }
        loop.quit();
    };

    WirelessReception reception(dir, session->db(), session->lang);
    const WirelessReception::Started started = reception.begin(*patient, port);
    if (!started.ok()) {
        err << "mirvale-cli: " << port << ": the port cannot be opened: " << started.message << "\n";
        return 1;
    }

    // The notifier is declared after stopSignals, so it is destroyed first and never watches a
    // closed descriptor.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (stopSignals.readEnd() >= 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(stopSignals.readEnd(), QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated,
                         [&] { finish(0, QStringLiteral("stopped")); });
    }
    QTimer idle;
    idle.setSingleShot(true);
    // The timer restarts on each data arrival and fires only after N quiet seconds, e.g. --seconds
    // 30 with data every 10 s never fires; without --seconds, no timeout applies.
    if (idleSeconds > 0) {
        idle.setInterval(idleSeconds * 1000);
        QObject::connect(&idle, &QTimer::timeout,
                         [&] { finish(0, QStringLiteral("no data for %1 seconds").arg(idleSeconds)); });
        QObject::connect(reception.port(), &RecorderPort::dataArrived, &idle, [&idle] { idle.start(); });
        idle.start();
    }
    QObject::connect(&reception, &WirelessReception::endRequested, [&](const QString &why) { finish(0, why); });
    QObject::connect(&reception, &WirelessReception::portLost,
                     [&](const QString &why) { finish(1, QStringLiteral("port lost: ") + why); });
    QObject::connect(&reception, &WirelessReception::protocolEvent, [&](const ProtocolEvent &e) {
        // An abandoned transfer ends the run at once with exit 1, while a type-D result ends it
        // through a zero-delay timer, so events already queued on the loop are handled first.
        if (const auto *aborted = std::get_if<protocolevent::TransferAborted>(&e))
            finish(1, QStringLiteral("transfer abandoned: ") + aborted->reason);
        else if (std::holds_alternative<protocolevent::TypeDResult>(e))
            QTimer::singleShot(0, &loop, [&] { finish(0, QStringLiteral("type-D measurement received")); });
    });
    QObject::connect(&reception, &WirelessReception::assemblyEvent, [&](const AssemblyEvent &e) {
        switch (e.kind) {
        case AssemblyEvent::Kind::StoredImported:
            // A stored import counts as success only with a record number above 0; otherwise the
            // exit is 1 with the given text or "nothing to register".
            if (e.number > 0)
                finish(0, QStringLiteral("stored measurement received"));
            else
                finish(1, QStringLiteral("the stored measurement was received, but no record was added: ") +
                              (e.text.isEmpty() ? QStringLiteral("nothing to register") : e.text));
            break;
        case AssemblyEvent::Kind::StoredImportFailed:
            finish(1, e.text);
            break;
        case AssemblyEvent::Kind::SegmentLost:
        case AssemblyEvent::Kind::FileError:
            // What cannot be stored fails the run at once: the records of what came before stay
            // as they are, rows and files agreeing.
            if (!reason.isEmpty()) {
                err << "mirvale-cli: " << e.text << "\n";
                err.flush();
            }
            finish(1, e.text);
            break;
        default:
            break;
        }
    });

    loop.exec();
    // The open segment is finished and registered, the port and the log closed.
    reception.end();

    // Only rows above the CureNo noted before the loop are selected, so the output lists just what
    // this run added, in CureNo order.
    QVariantMap newRows = byPatient;
    newRows.insert(QStringLiteral("last"), lastCureNo);
    const auto rows = session->db().fetch(QStringLiteral("select CureNo, StarTime, Mode, CLTime from CureInfo_Table "
                                                         "where IndexNo = :idx and CureNo > :last order by CureNo"),
                                          newRows);
    if (!rows) {
        err << "mirvale-cli: " << rows.error().message << "\n";
        return 1;
    }
    for (const auto &row : *rows) {
        const QVariant start = row.value(QStringLiteral("StarTime"));
        // StarTime goes through toDbText when the driver returns a QDateTime, and is printed as
        // stored text otherwise.
        out << row.value(QStringLiteral("CureNo")).toInt() << "\t"
            << (start.typeId() == QMetaType::QDateTime ? toDbText(start.toDateTime()) : start.toString()) << "\t"
            << row.value(QStringLiteral("Mode")).toInt() << "\t" << row.value(QStringLiteral("CLTime")).toInt() << "\n";
    }
    // The added rows are printed even on failure; the reason comes after them.
    if (code != 0)
        err << "mirvale-cli: " << reason << "\n";
    return code;
}

} // namespace mirvale
