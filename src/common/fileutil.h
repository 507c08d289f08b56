#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <vector>

namespace mirvale {

// Deletes a directory with everything in it. True when it is gone afterwards.
bool removeTree(const QString &path);

// Copies source over target (an existing target is replaced) and gives the copy owner
// read/write permissions. False when the source is missing or the copy fails.
bool copyOverwrite(const QString &source, const QString &target, QString *error = nullptr);

// Copies through a temporary file beside the target and renames it into place, so that a
// crash never leaves a half-written file under the target's name.
// With Existing::Keep an existing target is never replaced: the copy fails instead.
enum class Existing { Replace, Keep };
bool copyAtomically(const QString &source, const QString &target, QString *error = nullptr,
                    Existing existing = Existing::Replace);

// The text of a failed write: the file, and the system's reason; "the disk is full" when it is.
QString writeFailureText(const QString &path, int errnum);
// The system's text for an error number (never "Unknown error" for a known one).
QString systemErrorText(int errnum);
bool isDiskFull(int errnum);

// A whole file written through a temporary file beside the target: every write, the flush to
// disk and the close are checked, and only then is the temporary file renamed over the target.
// On any failure (or without commit()) the temporary file is removed and the target is as it
// was before.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &target);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Without replacing, commit() fails (EEXIST) when the target exists by then.
    void setReplaceExisting(bool replace) { m_replace = replace; }

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    void cancel();

    // For many files written together and flushed to disk at once (see syncTogether): close()
    // ends the writing without the flush, and publish() then renames the temporary file over
    // the target without flushing its directory (syncDirectory does that once for all).
    bool close();
    bool publish();
    // Instead of open(), write() and close(): the temporary file becomes a second name of the
    // regular file `source` (a hard link; no byte is copied), or, where the file system cannot
    // link it there, a copy of it. Afterwards the file is ready for publish().
    bool openAsLinkOf(const QString &source);

    QString fileName() const { return m_target; }
    qint64 bytesWritten() const { return m_written; }
    // Flushes the closed temporary file to disk on its own (errno set on failure).
    bool syncTemporary() const;
    // Names the file and the reason ("No space left on device: the disk is full").
    QString errorString() const { return m_error; }
    int errorNumber() const { return m_errno; }

private:
    bool fail(int errnum, const QString &text);
    QString m_target;
    QString m_temp;
    int m_fd = -1;
    qint64 m_written = 0;
    bool m_closed = false;
    bool m_replace = true;
    int m_errno = 0;
    QString m_error;
};

// Flushes the closed files to disk together: one flush of their file system instead of one a
// file. False with the reason naming the first file when the flush failed.
bool syncTogether(const std::vector<AtomicFile *> &files, QString *error = nullptr);
// Flushes a directory's entries (names created or removed in it) to disk.
bool syncDirectory(const QString &path);

// Copies the source's bytes into an opened AtomicFile (without committing it).
bool copyInto(const QString &source, AtomicFile &out, QString *error = nullptr);

// Opens a regular file for reading. Anything else under that name (a FIFO, a device, a
// directory) is refused without waiting on it: false, with the reason naming the file.
bool openRegularFile(QFile &file, QString *error = nullptr);

// Writes the whole file atomically (AtomicFile); the reason in *error on failure.
bool writeFileAtomically(const QString &target, const QByteArray &bytes, QString *error = nullptr);

// Writes `bytes` at `offset` of an existing or new file (truncating it first when asked),
// checking each write and the close. For scratch files that are filled page by page; whole
// files that must survive go through AtomicFile.
bool writeFileAt(const QString &path, qint64 offset, const QByteArray &bytes, bool truncate, QString *error = nullptr);

// Tests only: a fault injected into the file layer. Called before each write (stage Write, with
// the file's path and the offset the write would reach) and before each flush to disk (stage
// Sync, with the size written); a result other than 0 makes that step fail with this error
// number.
enum class WriteStage { Write, Sync };
using WriteFaultHook = std::function<int(const QString &path, qint64 offset, WriteStage stage)>;
void setWriteFaultHook(WriteFaultHook hook);

// Creates the directory (and its parents) when missing.
bool ensureDirectory(const QString &path);

} // namespace mirvale
