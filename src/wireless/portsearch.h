#pragma once

#include "common/programdir.h"
#include "wireless/recorderport.h"
#include "wireless/recorderprotocol.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

namespace mirvale {

// The search for a recorder over the serial ports of the machine. Each candidate is first
// opened and closed by a background open test (so a port whose opening blocks never freezes
// the caller), then opened at 115200 8-N-1 as the test port and sent the version query twice;
// any recognised answer within two answer ticks (about 1.6 s) makes it the recorder's port,
// which is written to devCom.ini. A port that fails to open, stays silent or answers garbage is
// given up and the search moves on, as is a port whose open test has not ended within
// kOpenTestDeadlineMs. Every step is a timer tick; cancel() ends it at once.
class PortSearch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStepMs = 800;       // Timer_conn1
    static constexpr int kAnswerTickMs = 800; // Timer_OpenFCnt
    static constexpr int kAnswerTicks = 2;
    static constexpr int kQueryPauseMs = 50;
    // A Bluetooth port whose opening blocks (a device out of reach, a stack that hangs) would
    // otherwise hold the search on that candidate for good.
    static constexpr int kOpenTestDeadlineMs = 15000;

    // State of the background open test, read by the next step.
    enum ProbeState : int { ProbeIdle = 0, ProbeRunning = 1, ProbeOpened = -1, ProbeFailed = -2 };

    // Where the search stands; the state alone decides what a timer tick does.
    enum class State {
        Idle,          // no search started yet
        NextCandidate, // the next Timer_conn1 tick takes the next candidate
        OpenTest,      // the candidate's background open test runs
        Asking,        // the candidate is open and was asked for its version; Timer_OpenFCnt counts
        Answered,      // it answered: the next Timer_conn1 tick completes the search
        Found,         // ended: the port was found and written to devCom.ini
        Failed,        // ended: every candidate was tried without an answer
        Cancelled,     // ended by cancel()
    };
    Q_ENUM(State)

    // How a candidate is test-opened (default: startBackgroundOpenTest); it stores
    // ProbeOpened or ProbeFailed in the state it is given, from any thread.
    using OpenTest = std::function<void(const QString &port, std::shared_ptr<std::atomic<int>> state)>;

    explicit PortSearch(const ProgramDir &dir, QObject *parent = nullptr);
    ~PortSearch() override;

    // The machine's ports (default: the enumerated serial ports); tests give their own.
    void setPortLister(std::function<QStringList()> lister) { m_lister = std::move(lister); }
    void setOpenTest(OpenTest test) { m_openTest = std::move(test); }
    void setOpenTestDeadlineMs(int ms) { m_openTestDeadlineMs = ms; }

    // Starts a search: the port of dev.ini or devCom.ini first when it names a serial device,
    // then every enumerated port, each once.
    void start();
    // Stops at once: timers stopped, the test port closed, a running open test left to finish
    // on its own and its result ignored.
    void cancel();
    bool isRunning() const;
    State state() const { return m_state; }

    // One Timer_conn1 tick at the time `nowMs` (ms on one clock), one Timer_OpenFCnt tick.
    // The timers pass the real time.
    void stepTick(qint64 nowMs);
    void answerTick();

    QStringList candidates() const { return m_candidates; }
    int currentIndex() const { return m_index; } // 1-based, 0 before the first
    QString foundPort() const { return m_foundPort; }
    QString foundDevice() const { return m_foundDevice; }
    int probeState() const { return m_probe ? m_probe->load() : ProbeIdle; }

signals:
    void candidatesListed(const QStringList &ports); // the combo box of the search
    void candidateStarted(int index, const QString &port);
    void candidateGivenUp(const QString &port, const QString &why);
    void diagnostic(const QString &line); // one line per recognised answer
    void note(const QString &line);       // link-file entries that were not taken
    void found(const QString &port, const QString &device);
    void failed(); // every candidate was tried without an answer
    void cancelled();

private:
    class Sink;
    void nextCandidate(qint64 nowMs);
    void giveUp(const QString &why);
    void openTestPort(const QString &port);
    void closeTestPort();
    void finish();

    ProgramDir m_dir;
    std::function<QStringList()> m_lister;
    OpenTest m_openTest;
    std::unique_ptr<Sink> m_sink;
    RecorderProtocol m_protocol;
    RecorderPort *ComPort_ts = nullptr;
    QTimer *Timer_conn1 = nullptr;
    QTimer *Timer_OpenFCnt = nullptr;

    QStringList m_candidates;
    QString m_linkDevice;
    State m_state = State::Idle;
    int m_index = 0;
    int m_probeTicks = 0;
    QString m_testing; // port under test
    // The open test's result, written by its thread; replaced for each candidate, so a test
    // that ends late writes into a copy nobody reads.
    std::shared_ptr<std::atomic<int>> m_probe;
    int m_openTestDeadlineMs = kOpenTestDeadlineMs;
    qint64 m_openTestSince = 0;
    QElapsedTimer m_clock;
    QString m_foundPort;
    QString m_foundDevice;
};

// The background open test: opens and closes `port` at 115200 baud on a thread of its own and
// stores ProbeOpened or ProbeFailed in `state`. The thread owns nothing of the caller's.
void startBackgroundOpenTest(const QString &port, std::shared_ptr<std::atomic<int>> state);

} // namespace mirvale
