/*
 * Takes a lock file in the temporary directory without waiting, telling another running instance
 * apart from a lock that cannot be made.
 */
#include "common/singleinstance.h"

#include <QDir>

namespace mirvale {

SingleInstance::SingleInstance(const QString &name)
    : m_path(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock")))
{}

SingleInstance::Result SingleInstance::acquire()
{
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0); // a lock whose process is gone is taken over
    if (m_lock->tryLock(0))
        return Result::Acquired;
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    // LockFailedError means another process holds the lock; any other error gives Failed, and in
    // both cases no lock object is kept.
    return error == QLockFile::LockFailedError ? Result::AlreadyRunning : Result::Failed;
}

} // namespace mirvale
