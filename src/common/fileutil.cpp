/*
 * Writes files so that a target is either left as it was or replaced by a complete, flushed copy.
 * AtomicFile creates a hidden, randomly named temporary file beside the target and writes to it.
 * On commit it flushes the file, renames it onto the target and flushes the directory; any failure
 * records an errno and a text and removes the temporary file. Files made by openAsLinkOf, or
 * closed early, are flushed with syncTogether and renamed with publish instead. A process-wide
 * hook can inject an error number at each write and sync step, and the read and copy helpers
 * refuse anything but regular files.
 */
#include "common/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvale {

namespace {

// Held in a function-local static; an empty hook means no fault is injected.
WriteFaultHook &faultHook()
{
    static WriteFaultHook hook;
    return hook;
}

int injectedFault(const QString &path, qint64 offset, WriteStage stage)
{
    const WriteFaultHook &hook = faultHook();
    return hook ? hook(path, offset, stage) : 0;
}

// write(2) until all is written; the error number, or 0.
int writeAll(int fd, const QString &path, qint64 offset, const char *data, qint64 size)
{
    while (size > 0) {
        // Writes in chunks of at most 1 MiB; the hook is asked before each chunk with the offset
        // the chunk would end at, so a fault can fall at a chosen size.
        const qint64 chunk = std::min<qint64>(size, 1 << 20);
        if (const int fault = injectedFault(path, offset + chunk, WriteStage::Write))
            return fault;
        const ssize_t n = ::write(fd, data, static_cast<size_t>(chunk));
        if (n < 0) {
            // An interrupted call is retried; a call that writes nothing is reported as a full
            // disk rather than looped on.
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

int syncFile(int fd, const QString &path, qint64 offset)
{
    if (const int fault = injectedFault(path, offset, WriteStage::Sync))
        return fault;
    return ::fsync(fd) == 0 ? 0 : errno;
}

} // namespace

void setWriteFaultHook(WriteFaultHook hook)
{
    faultHook() = std::move(hook);
}

bool isDiskFull(int errnum)
{
    // A quota that is used up counts as a full disk too.
    return errnum == ENOSPC || errnum == EDQUOT;
}

QString systemErrorText(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

QString writeFailureText(const QString &path, int errnum)
{
    QString text = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), systemErrorText(errnum));
    if (isDiskFull(errnum))
        text += QStringLiteral(" (the disk is full)");
    return text;
}

AtomicFile::AtomicFile(const QString &target) : m_target(target) {}

AtomicFile::~AtomicFile()
{
    cancel();
}

// Failures in the methods below are recorded here, which also closes the handle and removes the
// temporary file.
bool AtomicFile::fail(int errnum, const QString &text)
{
    m_errno = errnum;
    m_error = text;
    cancel();
    return false;
}

bool AtomicFile::open()
{
    // Opening again discards any earlier temporary file and error.
    cancel();
    m_errno = 0;
    m_error.clear();
    m_written = 0;
    const QFileInfo info(m_target);
    // Up to 100 names are tried, such as ".a.dat.XXXXXXXX.tmp" for a.dat with eight hex digits.
    // O_EXCL makes an existing name fail with EEXIST so that another is drawn, while any other
    // error ends at once.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                 QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_fd = ::open(QFile::encodeName(m_temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            const int e = errno;
            m_temp.clear();
            return fail(e, writeFailureText(m_target, e));
        }
    }
    // All 100 names were taken.
    if (m_fd < 0)
        return fail(EEXIST, writeFailureText(m_target, EEXIST));
    return true;
}

bool AtomicFile::openAsLinkOf(const QString &source)
{
    cancel();
    m_errno = 0;
    m_error.clear();
    m_written = 0;
    const QByteArray from = QFile::encodeName(source);
    struct stat st;
    // Only a regular file is linked; a symbolic link or any other kind goes to the copy below.
    if (::lstat(from.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        const QFileInfo info(m_target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString temp =
                info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            if (::link(from.constData(), QFile::encodeName(temp).constData()) == 0) {
                m_temp = temp;
                // A linked temporary has no open handle, so write() and commit() fail on it; it is
                // marked closed and is finished with publish(), after syncTemporary() or
                // syncTogether().
                m_written = st.st_size;
                m_closed = true;
                return true;
            }
            if (errno != EEXIST)
                break; // another file system, or one without links: copied below
        }
    }
    QString error;
    // The copy leaves the temporary closed, the same state as a link, ready for publish().
    if (!open() || !copyInto(source, *this, &error) || !close()) {
        // An error already recorded by the AtomicFile is kept; otherwise the text from copyInto is
        // used.
        if (m_error.isEmpty())
            m_error = error;
        cancel();
        return false;
    }
    return true;
}

bool AtomicFile::write(const char *data, qint64 size)
{
    // Without an open handle the call fails with EBADF, unless an earlier failure already holds
    // the error text.
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(EBADF, writeFailureText(m_target, EBADF)) : false;
    if (const int e = writeAll(m_fd, m_target, m_written, data, size))
        return fail(e, writeFailureText(m_target, e));
    // Counts every byte written so far, the offset the fault hook and bytesWritten() see.
    m_written += size;
    return true;
}

bool AtomicFile::commit()
{
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(EBADF, writeFailureText(m_target, EBADF)) : false;
    // The data is flushed before the rename, so the target name never points at contents not yet
    // on disk.
    if (const int e = syncFile(m_fd, m_target, m_written))
        return fail(e, writeFailureText(m_target, e));
    if (!close() || !publish())
        return false;
    // The new name itself reaches the disk with its directory.
    syncDirectory(QFileInfo(m_target).absolutePath());
    return true;
}

bool AtomicFile::close()
{
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(EBADF, writeFailureText(m_target, EBADF)) : false;
    const int fd = m_fd;
    // The handle is forgotten before closing, so a failed close is not closed again by cancel().
    m_fd = -1;
    if (::close(fd) != 0) {
        const int e = errno;
        return fail(e, writeFailureText(m_target, e));
    }
    m_closed = true;
    return true;
}

bool AtomicFile::publish()
{
    if (!m_closed || m_temp.isEmpty())
        return m_error.isEmpty() ? fail(EBADF, writeFailureText(m_target, EBADF)) : false;
    const QByteArray from = QFile::encodeName(m_temp);
    const QByteArray to = QFile::encodeName(m_target);
    // Without replacing, the rename fails with EEXIST when the target exists; the temporary is
    // then removed and the existing file kept.
    const int renamed = m_replace ? ::rename(from.constData(), to.constData())
                                  : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (renamed != 0) {
        const int e = errno;
        return fail(
            e, e == EEXIST
                   ? QStringLiteral("%1 exists already; it was left unchanged").arg(QDir::toNativeSeparators(m_target))
                   : writeFailureText(m_target, e));
    }
    // Cleared so that cancel(), also run by the destructor, does not unlink the file now under the
    // target's name.
    m_temp.clear();
    m_closed = false;
    return true;
}

bool syncDirectory(const QString &path)
{
    const int dirFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const bool ok = ::fsync(dirFd) == 0;
    ::close(dirFd);
    return ok;
}

bool syncTogether(const std::vector<AtomicFile *> &files, QString *error)
{
    auto failed = [error](const AtomicFile &file, int e) {
        if (error)
            *error = writeFailureText(file.fileName(), e);
        return false;
    };
    // One flush of each file system holding the files' directories: everything written to the
    // closed temporary files reaches the disk with it. When the system cannot flush a whole
    // file system, each file is flushed on its own; so is a single file.
    if (files.size() == 1) {
        if (const int fault = injectedFault(files.front()->fileName(), files.front()->bytesWritten(), WriteStage::Sync))
            return failed(*files.front(), fault);
        return files.front()->syncTemporary() || failed(*files.front(), errno);
    }
    QStringList done;
    for (const AtomicFile *file : files) {
        if (const int fault = injectedFault(file->fileName(), file->bytesWritten(), WriteStage::Sync))
            return failed(*file, fault);
        // Files in one directory share a single syncfs call; the directories already flushed are
        // kept in done.
        const QString dir = QFileInfo(file->fileName()).absolutePath();
        if (done.contains(dir))
            continue;
        const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return failed(*file, errno);
        const int synced = ::syncfs(fd);
        const int e = synced == 0 ? 0 : errno;
        ::close(fd);
        // When the kernel has no syncfs, every file is flushed on its own and the loop ends there.
        if (e == ENOSYS) {
            for (const AtomicFile *each : files)
                if (!each->syncTemporary())
                    return failed(*each, errno);
            return true;
        }
        if (e != 0)
            return failed(*file, e);
        done << dir;
    }
    return true;
}

// Closes and unlinks whatever is still open or unpublished; a published file has no temporary name
// left, so it is never touched.
void AtomicFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }
    m_closed = false;
}

bool AtomicFile::syncTemporary() const
{
    const int fd = ::open(QFile::encodeName(m_temp).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    // errno is saved across close() so a caller reading it after a false return sees the fsync
    // error.
    const int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

bool openRegularFile(QFile &file, QString *error)
{
    const QString path = file.fileName();
    auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    // Opened without blocking (a FIFO would wait for a writer), then checked on the handle itself.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(systemErrorText(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("not a regular file"));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored for the reads that follow.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // On success the QFile owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    return true;
}

bool writeFileAtomically(const QString &target, const QByteArray &bytes, QString *error)
{
    AtomicFile file(target);
    // Each step runs only after the previous one succeeded; on failure the AtomicFile's destructor
    // removes the temporary file.
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool writeFileAt(const QString &path, qint64 offset, const QByteArray &bytes, bool truncate, QString *error)
{
    // Writes in place, not atomically: truncate empties the file first, and an offset past the end
    // leaves a gap that reads as zero bytes.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
    int e = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::lseek(fd, offset, SEEK_SET) < 0)
            e = errno;
        if (e == 0)
            e = writeAll(fd, path, offset, bytes.constData(), bytes.size());
        // A failed close is reported only when nothing failed earlier, so the first error is the
        // one returned.
        if (::close(fd) != 0 && e == 0)
            e = errno;
    }
    if (e == 0)
        return true;
    if (error)
        *error = writeFailureText(path, e);
    return false;
}

bool removeTree(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return true;
    // Success is judged by the path being gone afterwards; a path that did not exist counts as
    // removed.
    dir.removeRecursively();
    return !QFileInfo::exists(path);
}

bool ensureDirectory(const QString &path)
{
    // The path must end up a directory: an existing plain file of that name fails.
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

bool copyOverwrite(const QString &source, const QString &target, QString *error)
{
    if (!QFileInfo::exists(source)) {
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(source);
        return false;
    }
    // The copy is written beside the target and renamed over it, so a failed copy leaves the
    // old file (or none) rather than a short one.
    return copyAtomically(source, target, error);
}

bool copyInto(const QString &source, AtomicFile &out, QString *error)
{
    QFile in(source);
    if (!openRegularFile(in, error))
        return false;
    // Copies in 64 KiB blocks until read returns 0 at the end of the file.
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            if (error)
                *error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString());
            return false;
        }
        if (n == 0)
            return true;
        if (!out.write(buffer, n)) {
            if (error)
                *error = out.errorString();
            return false;
        }
    }
}

bool copyAtomically(const QString &source, const QString &target, QString *error, Existing existing)
{
    {
        // The source is checked on its own first, so an unreadable or irregular source fails
        // before any temporary file is made.
        QFile in(source);
        if (!openRegularFile(in, error))
            return false;
    }
    AtomicFile out(target);
    out.setReplaceExisting(existing == Existing::Replace);
    if (!out.open()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // copyInto has set the error; out's destructor removes the temporary file on return.
    if (!copyInto(source, out, error))
        return false;
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // The copy keeps the source's permissions (a program stays executable), and its owner may
    // always write it (a copy taken from a read-only medium).
    QFile::setPermissions(target, QFile::permissions(source) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace mirvale
