#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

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

    QString fileName() const { return m_target; }
    // Names the file and the reason ("No space left on device: the disk is full").
    QString errorString() const { return m_error; }
    int errorNumber() const { return m_errno; }

private:
    bool fail(int errnum, const QString &text);
    QString m_target;
    QString m_temp;
    int m_fd = -1;
    qint64 m_written = 0;
    bool m_replace = true;
    int m_errno = 0;
    QString m_error;
};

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
