#include "linkserver/parentwatch.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>

namespace mirvale::linkserver {

ParentWatch::Process ParentWatch::probeSystem(qint64 pid)
{
    Process p;
    if (pid <= 0)
        return p;
    // Linux: /proc/<pid>/stat, "pid (name) state ppid ..."; the name may hold blanks and
    // parentheses, so the fields are counted after the last ')'. Field 3 is the state, field
    // 22 the start time.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        if (close < 0)
            return p;
        const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
        if (fields.isEmpty())
            return p;
        const QByteArray state = fields.at(0);
        p.running = state != "Z" && state != "X" && state != "x"; // ended, not yet reaped
        if (fields.size() > 19)
            p.startTime = fields.at(19).toULongLong();
        return p;
    }
    if (QFile::exists(QStringLiteral("/proc/self/stat")))
        return p; // a /proc without this process: it has ended
    // Elsewhere only whether the id is in use can be asked.
    p.running = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    return p;
}

ParentWatch::ParentWatch(qint64 pid, Probe probe) : m_pid(pid > 0 ? pid : 0), m_probe(std::move(probe))
{
    if (!watching())
        return;
    const Process first = m_probe(m_pid);
    m_gone = !first.running;
    m_startTime = first.startTime;
}

bool ParentWatch::parentGone()
{
    if (!watching() || m_gone)
        return m_gone;
    const Process now = m_probe(m_pid);
    m_gone = !now.running || now.startTime != m_startTime;
    return m_gone;
}

} // namespace mirvale::linkserver
