#pragma once

#include "common/programdir.h"

#include <QLockFile>
#include <QString>
#include <memory>

namespace mirvale {

// One writer per program directory. Every program that writes below a program directory (the
// window for its whole run, each writing command of mirvale-cli while it runs) holds this lock,
// a lock file inside the directory. A lock whose process is gone is taken over. Reading needs
// no lock.
class WriterLock
{
public:
    // How long a second writer waits for the first before it gives up.
    static constexpr int kDefaultWaitMs = 2000;

    explicit WriterLock(const ProgramDir &dir);
    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // Takes the lock, waiting up to waitMs for another holder to finish. On failure *error
    // names the holder (program and process id) or says why the lock file cannot be made.
    bool acquire(int waitMs, QString *error);
    void release();
    bool isHeld() const { return m_lock && m_lock->isLocked(); }

    static QString lockFilePath(const ProgramDir &dir);

private:
    ProgramDir m_dir;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace mirvale
