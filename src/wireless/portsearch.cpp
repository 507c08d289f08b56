#include "wireless/portsearch.h"

#include "common/serialports.h"
#include "wireless/linkfiles.h"

#include <QSerialPort>
#include <QThread>

namespace mirvale {

void startBackgroundOpenTest(const QString &port, std::shared_ptr<std::atomic<int>> state)
{
    state->store(PortSearch::ProbeRunning);
    QThread *thread = QThread::create([port, state] {
        QSerialPort serial;
        serial.setPortName(port);
        serial.setBaudRate(QSerialPort::Baud115200);
        const bool opened = serial.open(QIODevice::ReadWrite);
        if (opened)
            serial.close();
        state->store(opened ? PortSearch::ProbeOpened : PortSearch::ProbeFailed);
    });
    // Nobody waits for the thread: a blocked open keeps only its own thread.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Collects the recognised answers of the port under test.
class PortSearch::Sink : public ProtocolSink
{
public:
    explicit Sink(PortSearch &search) : m_search(search) {}
    void notify(const ProtocolEvent &event) override
    {
        if (event.kind != ProtocolEvent::Kind::DeviceAnswered)
            return;
        m_search.m_answered = true;
        emit m_search.diagnostic(event.text);
    }

private:
    PortSearch &m_search;
};

PortSearch::PortSearch(const ProgramDir &dir, QObject *parent)
    : QObject(parent), m_dir(dir), m_lister(&availableSerialPorts), m_sink(std::make_unique<Sink>(*this)),
      m_protocol(m_sink.get())
{
    ComPort_ts = new RecorderPort(m_protocol, this);
    ComPort_ts->setObjectName(QStringLiteral("ComPort_ts"));
    Timer_conn1 = new QTimer(this);
    Timer_conn1->setObjectName(QStringLiteral("Timer_conn1"));
    Timer_conn1->setInterval(kStepMs);
    connect(Timer_conn1, &QTimer::timeout, this, &PortSearch::Timer_conn1Timer);
    Timer_OpenFCnt = new QTimer(this);
    Timer_OpenFCnt->setObjectName(QStringLiteral("Timer_OpenFCnt"));
    Timer_OpenFCnt->setInterval(kAnswerTickMs);
    connect(Timer_OpenFCnt, &QTimer::timeout, this, &PortSearch::Timer_OpenFCntTimer);
}

PortSearch::~PortSearch()
{
    Timer_conn1->stop();
    Timer_OpenFCnt->stop();
    closeTestPort();
}

void PortSearch::start()
{
    cancel();
    m_candidates.clear();
    m_linkDevice.clear();
    m_foundPort.clear();
    m_foundDevice.clear();
    const LinkPortChoice link = linkfiles::readLinkPort(m_dir, 0);
    for (const QString &line : link.ignored)
        emit note(line);
    if (link.hasPort()) {
        m_candidates << link.port;
        m_linkDevice = link.device;
    }
    for (const QString &port : m_lister())
        if (!m_candidates.contains(port))
            m_candidates << port;
    emit candidatesListed(m_candidates);
    m_index = 0;
    m_busy = false;
    m_answered = false;
    m_probe.reset();
    m_running = true;
    Timer_conn1->start();
}

void PortSearch::cancel()
{
    const bool wasRunning = m_running;
    m_running = false;
    Timer_conn1->stop();
    Timer_OpenFCnt->stop();
    closeTestPort();
    m_probe.reset(); // a test still running writes into its own copy
    m_busy = false;
    if (wasRunning)
        emit cancelled();
}

void PortSearch::closeTestPort()
{
    ComPort_ts->close();
    m_protocol.stop();
}

void PortSearch::Timer_conn1Timer()
{
    if (m_answered) {
        finish();
        return;
    }
    if (m_busy)
        return;
    m_busy = true;
    const int probe = probeState();
    if (probe == ProbeIdle) {
        ++m_index;
        if (m_index > m_candidates.size()) {
            m_running = false;
            Timer_conn1->stop();
            Timer_OpenFCnt->stop();
            m_busy = false;
            emit failed();
            return;
        }
        m_testing = m_candidates.at(m_index - 1);
        emit candidateStarted(m_index, m_testing);
        startOpenTest(m_testing);
        m_busy = false;
        return;
    }
    if (probe == ProbeRunning) {
        m_busy = false;
        return;
    }
    if (probe == ProbeFailed) {
        m_probe.reset();
        emit candidateGivenUp(m_testing, QStringLiteral("cannot be opened"));
        m_busy = false;
        return;
    }
    // The open test passed: the port is opened here and asked for its version.
    m_probe->store(ProbeIdle);
    openTestPort(m_testing);
}

void PortSearch::startOpenTest(const QString &port)
{
    m_probe = std::make_shared<std::atomic<int>>(ProbeIdle);
    startBackgroundOpenTest(port, m_probe);
}

void PortSearch::openTestPort(const QString &port)
{
    closeTestPort();
    m_answered = false;
    QString error;
    if (!ComPort_ts->open(port, &error)) {
        closeTestPort();
        Timer_OpenFCnt->stop();
        emit candidateGivenUp(port, error);
        m_busy = false;
        return;
    }
    m_protocol.startPortTest();
    m_protocol.queueVersionQuery();
    ComPort_ts->flush();
    // The query once more after a short pause.
    QTimer::singleShot(kQueryPauseMs, ComPort_ts, [this] {
        if (!ComPort_ts->isOpen())
            return;
        m_protocol.queueVersionQuery();
        ComPort_ts->flush();
    });
    m_probeTicks = 0;
    Timer_OpenFCnt->start();
}

void PortSearch::Timer_OpenFCntTimer()
{
    if (++m_probeTicks < kAnswerTicks)
        return;
    Timer_OpenFCnt->stop();
    m_probeTicks = 0;
    if (m_answered)
        return; // the next step completes the search
    closeTestPort();
    emit candidateGivenUp(m_testing, QStringLiteral("no answer"));
    m_busy = false;
}

void PortSearch::finish()
{
    Timer_OpenFCnt->stop();
    Timer_conn1->stop();
    m_running = false;
    m_busy = false;
    m_foundPort = m_testing;
    m_foundDevice = (!m_candidates.isEmpty() && m_candidates.front() == m_testing) ? m_linkDevice : QString();
    closeTestPort();
    QString error;
    if (!linkfiles::writeDevComIni(m_dir, m_foundDevice, m_foundPort, &error))
        emit note(QStringLiteral("devCom.ini not written: ") + error);
    emit found(m_foundPort, m_foundDevice);
}

} // namespace mirvale
