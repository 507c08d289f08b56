#pragma once

#include <QtGlobal>
#include <functional>

namespace mirvale::linkserver {

// The program that started Tethra (Mirvale passes its process id with --parent). Tethra ends
// when that program has ended, however it ended, so that no Tethra outlives its Mirvale. A
// Tethra started by hand watches nothing and runs until it is told to quit.
//
// A process is known by its id and its start time: an id that the system has given to a new
// process since does not count as the parent still running, and neither does a parent that has
// ended but not yet been reaped.
class ParentWatch
{
public:
    struct Process
    {
        bool running = false;
        quint64 startTime = 0; // in the system's own units; 0 where the system does not say
    };
    // What the system says of a process id now.
    using Probe = std::function<Process(qint64 pid)>;
    static Process probeSystem(qint64 pid);

    // Watches nothing.
    ParentWatch() = default;
    // Watches `pid` (nothing when pid <= 0); takes the first look at once.
    explicit ParentWatch(qint64 pid, Probe probe = &ParentWatch::probeSystem);

    bool watching() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }
    // True once the parent has ended (it stays true); always false when nothing is watched.
    bool parentGone();

private:
    qint64 m_pid = 0;
    Probe m_probe;
    quint64 m_startTime = 0;
    bool m_gone = false;
};

} // namespace mirvale::linkserver
