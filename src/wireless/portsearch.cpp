/*
 * Finds the serial port a recorder answers on, trying one candidate at a time, driven by two
 * timers. Timer_conn1 steps through the candidates and their background open tests; Timer_OpenFCnt
 * counts the answer window after the version query. m_state alone decides what each tick does, and
 * the Sink moves Asking to Answered when the protocol reports a device answer. Each open test
 * writes its result into a shared atomic that is replaced for every candidate, so a late result is
 * never read. The first port that answers is written to devCom.ini and reported by found.
 */
#include "wireless/portsearch.h"

#include "common/backgroundjob.h"
#include "common/serialports.h"
#include "wireless/linkfiles.h"

#include <QSerialPort>

namespace mirvale {

void startBackgroundOpenTest(const QString &port, std::shared_ptr<std::atomic<int>> state)
{
    // Marked running before the job starts, so a step reads no result until the open returns.
    state->store(PortSearch::ProbeRunning);
    // A job of its own that nobody owns and nobody waits for: a blocked open keeps only its own
    // thread, and the job deletes itself when the open ends.
    auto *job = new BackgroundJob(nullptr, QStringLiteral("openTest"));
    job->start<bool>(
        [port, state](const JobControl &) {
            QSerialPort serial;
            serial.setPortName(port);
            serial.setBaudRate(QSerialPort::Baud115200);
            // Opened only to see whether opening succeeds; the port is closed again at once.
            const bool opened = serial.open(QIODevice::ReadWrite);
            if (opened)
                serial.close();
            state->store(opened ? PortSearch::ProbeOpened : PortSearch::ProbeFailed);
            return opened;
        },
        [job](bool) { job->deleteLater(); });
}

// Collects the recognised answers of the port under test.
class PortSearch::Sink : public ProtocolSink
{
public:
    explicit Sink(PortSearch &search) : m_search(search) {}
    void notify(const ProtocolEvent &event) override
    {
        const auto *answered = std::get_if<protocolevent::DeviceAnswered>(&event);
        // Every other protocol event is ignored.
        if (!answered)
            return;
        // Only Asking moves to Answered; an answer in any other state is still reported as a
        // diagnostic but changes nothing.
        if (m_search.m_state == State::Asking)
            m_search.m_state = State::Answered;
        emit m_search.diagnostic(answered->line);
    }

private:
    PortSearch &m_search;
};

// m_sink is declared before m_protocol, so the sink exists when the protocol receives its pointer.
PortSearch::PortSearch(const ProgramDir &dir, QObject *parent)
    : QObject(parent), m_dir(dir), m_lister(&availableSerialPorts), m_openTest(&startBackgroundOpenTest),
      m_sink(std::make_unique<Sink>(*this)), m_protocol(m_sink.get())
{
    m_clock.start();
    ComPort_ts = new RecorderPort(m_protocol, this);
    ComPort_ts->setObjectName(QStringLiteral("ComPort_ts"));
    Timer_conn1 = new QTimer(this);
    Timer_conn1->setObjectName(QStringLiteral("Timer_conn1"));
    Timer_conn1->setInterval(kStepMs);
    // The tick passes elapsed time from m_clock, so the open-test deadline is measured on a single
    // clock.
    connect(Timer_conn1, &QTimer::timeout, this, [this] { stepTick(m_clock.elapsed()); });
    Timer_OpenFCnt = new QTimer(this);
    Timer_OpenFCnt->setObjectName(QStringLiteral("Timer_OpenFCnt"));
    Timer_OpenFCnt->setInterval(kAnswerTickMs);
    connect(Timer_OpenFCnt, &QTimer::timeout, this, &PortSearch::answerTick);
}

PortSearch::~PortSearch()
{
    // Timers are stopped and the port is closed before the members are destroyed.
    Timer_conn1->stop();
    Timer_OpenFCnt->stop();
    closeTestPort();
}

bool PortSearch::isRunning() const
{
    switch (m_state) {
    case State::NextCandidate:
    case State::OpenTest:
    case State::Asking:
    case State::Answered:
        return true;
    case State::Idle:
    case State::Found:
    case State::Failed:
    case State::Cancelled:
        break;
    }
    return false;
}

void PortSearch::start()
{
    // A search still running is cancelled first and emits cancelled.
    cancel();
    m_candidates.clear();
    m_linkDevice.clear();
    m_foundPort.clear();
    m_foundDevice.clear();
    const LinkPortChoice link = linkfiles::readLinkPort(m_dir, 0);
    for (const QString &line : link.ignored)
        emit note(line);
    // The link-file port goes first; enumerated ports already listed are skipped, so each port is
    // tried once.
    if (link.hasPort()) {
        m_candidates << link.port;
        m_linkDevice = link.device;
    }
    for (const QString &port : m_lister())
        if (!m_candidates.contains(port))
            m_candidates << port;
    emit candidatesListed(m_candidates);
    // Index 0 with NextCandidate means the first tick, kStepMs later, takes candidate 1.
    m_index = 0;
    m_probe.reset();
    m_state = State::NextCandidate;
    Timer_conn1->start();
}

void PortSearch::cancel()
{
    // Read before the timers stop, so cancelled is emitted only when a search was in progress.
    const bool wasRunning = isRunning();
    Timer_conn1->stop();
    Timer_OpenFCnt->stop();
    closeTestPort();
    m_probe.reset(); // a test still running writes into its own copy
    if (wasRunning) {
        m_state = State::Cancelled;
        emit cancelled();
    }
}

void PortSearch::closeTestPort()
{
    ComPort_ts->close();
    m_protocol.stop();
}

void PortSearch::giveUp(const QString &why)
{
    m_probe.reset();
    m_state = State::NextCandidate;
    // The next Timer_conn1 tick then moves on to the next candidate.
    emit candidateGivenUp(m_testing, why);
}

void PortSearch::stepTick(qint64 nowMs)
{
    switch (m_state) {
    case State::Answered:
        finish();
        return;
    case State::Asking:
        return; // Timer_OpenFCnt ends the answer window
    case State::NextCandidate:
        nextCandidate(nowMs);
        return;
    case State::OpenTest:
        break;
    case State::Idle:
    case State::Found:
    case State::Failed:
    case State::Cancelled:
        Timer_conn1->stop();
        return;
    }
    // Probe results are read only in OpenTest; ProbeRunning and ProbeIdle fall through to the
    // deadline check.
    switch (probeState()) {
    case ProbeOpened:
        // The open test passed: the port is opened here and asked for its version.
        m_probe.reset();
        openTestPort(m_testing);
        return;
    case ProbeFailed:
        giveUp(QStringLiteral("cannot be opened"));
        return;
    default:
        // With the default deadline of 15000 ms, the reason reads "within 15 s".
        if (nowMs - m_openTestSince >= m_openTestDeadlineMs)
            giveUp(QStringLiteral("the open test did not end within %1 s").arg(m_openTestDeadlineMs / 1000));
        return;
    }
}

void PortSearch::nextCandidate(qint64 nowMs)
{
    ++m_index;
    // Past the last candidate, or on the first tick when the list is empty, the search fails.
    if (m_index > m_candidates.size()) {
        m_state = State::Failed;
        Timer_conn1->stop();
        Timer_OpenFCnt->stop();
        emit failed();
        return;
    }
    m_testing = m_candidates.at(m_index - 1);
    emit candidateStarted(m_index, m_testing);
    m_state = State::OpenTest;
    m_openTestSince = nowMs;
    // A fresh atomic for each candidate, so a test still running for an earlier port writes into
    // the old one.
    m_probe = std::make_shared<std::atomic<int>>(ProbeRunning);
    m_openTest(m_testing, m_probe);
}

void PortSearch::openTestPort(const QString &port)
{
    // Any earlier test port is closed before this one is opened.
    closeTestPort();
    QString error;
    if (!ComPort_ts->open(port, &error)) {
        closeTestPort();
        Timer_OpenFCnt->stop();
        giveUp(error);
        return;
    }
    m_state = State::Asking;
    m_protocol.startPortTest();
    m_protocol.queueVersionQuery();
    ComPort_ts->flush();
    // The query once more after a short pause.
    QTimer::singleShot(kQueryPauseMs, ComPort_ts, [this] {
        if ((m_state != State::Asking && m_state != State::Answered) || !ComPort_ts->isOpen())
            return;
        m_protocol.queueVersionQuery();
        ComPort_ts->flush();
    });
    m_probeTicks = 0;
    Timer_OpenFCnt->start();
}

void PortSearch::answerTick()
{
    if (m_state != State::Asking && m_state != State::Answered) {
        Timer_OpenFCnt->stop();
        return;
    }
    // With two ticks of 800 ms, the answer window is about 1.6 s from the open.
    if (++m_probeTicks < kAnswerTicks)
        return;
    Timer_OpenFCnt->stop();
    m_probeTicks = 0;
    // The answered port is closed by finish on the next stepTick.
    if (m_state == State::Answered)
        return; // the next step completes the search
    closeTestPort();
    giveUp(QStringLiteral("no answer"));
}

void PortSearch::finish()
{
    Timer_OpenFCnt->stop();
    Timer_conn1->stop();
    m_state = State::Found;
    m_foundPort = m_testing;
    // The link file's device name goes only with the link file's port, which is the first
    // candidate whenever it is present.
    m_foundDevice = (!m_candidates.isEmpty() && m_candidates.front() == m_testing) ? m_linkDevice : QString();
    closeTestPort();
    QString error;
    // A failed write is only reported as a note, and the port is still reported as found.
    if (!linkfiles::writeDevComIni(m_dir, m_foundDevice, m_foundPort, &error))
        emit note(QStringLiteral("devCom.ini not written: ") + error);
    emit found(m_foundPort, m_foundDevice);
}

} // namespace mirvale
