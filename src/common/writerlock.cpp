/*
 * Guards a program directory with a QLockFile named writer.lock inside it. acquire() creates the
 * directory if needed and waits up to the given time. On failure it describes the holder from the
 * process, host and program recorded in the lock file. release() and the destructor unlock it.
 */
#include "common/writerlock.h"

#include "common/fileutil.h"

#include <QDir>

namespace mirvale {

WriterLock::WriterLock(const ProgramDir &dir) : m_dir(dir) {}

WriterLock::~WriterLock()
{
    release();
}

QString WriterLock::lockFilePath(const ProgramDir &dir)
{
    return dir.path(QStringLiteral("writer.lock"));
}

bool WriterLock::acquire(int waitMs, QString *error)
{
    // Already held: no second lock object is made and nothing waits.
    if (isHeld())
        return true;
    const QString path = lockFilePath(m_dir);
    // The lock file lives in the root, so the root must exist first.
    if (!ensureDirectory(m_dir.root())) {
        if (error)
            *error =
                QStringLiteral("cannot create the program directory %1").arg(QDir::toNativeSeparators(m_dir.root()));
        return false;
    }
    m_lock = std::make_unique<QLockFile>(path);
    // Only a lock whose process has ended is stale: a long import must never lose its lock.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(waitMs))
        return true;
    const QLockFile::LockError lockError = m_lock->error();
    qint64 pid = 0;
    QString host;
    QString program;
    // The holder's details are read before the QLockFile is dropped, since they come from it.
    const bool known = m_lock->getLockInfo(&pid, &host, &program);
    m_lock.reset();
    if (error) {
        if (lockError == QLockFile::LockFailedError) {
            // For example "mirvale-cli (process 1234)", with " on " and the host added when one is
            // recorded; without lock info the holder is just "another program".
            const QString holder = known ? QStringLiteral("%1 (process %2%3)")
                                               .arg(program.isEmpty() ? QStringLiteral("another program") : program)
                                               .arg(pid)
                                               .arg(host.isEmpty() ? QString() : QStringLiteral(" on ") + host)
                                         : QStringLiteral("another program");
            *error = QStringLiteral("the program directory %1 is in use by %2; try again when it has finished "
                                    "(lock file %3)")
                         .arg(QDir::toNativeSeparators(m_dir.root()), holder, QDir::toNativeSeparators(path));
        } else {
            *error = QStringLiteral("cannot create the lock file %1").arg(QDir::toNativeSeparators(path));
        }
    }
    return false;
}

void WriterLock::release()
{
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

} // namespace mirvale
