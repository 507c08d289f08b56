/*
 * Writes diagnostic lines to a small rotating set of text files in the program's temp directory.
 * open creates the directory and chooseFile picks and truncates a file. line adds a time stamp and
 * passes through plainLine, which reopens the file in append mode for each line and flushes it,
 * moving to a freshly chosen file when the cap would be passed. An empty m_path means the log is
 * closed, and every write then returns false.
 */
#include "wireless/receptionlog.h"

#include "common/fileutil.h"
#include "common/rotatinglog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace mirvale {

bool ReceptionLog::open(const ProgramDir &dir, QString *error)
{
    // Closing first means a failed open leaves m_path empty, so later writes are refused rather
    // than going to an old file.
    close();
    if (!ensureDirectory(dir.temp())) {
        if (error)
            *error = QStringLiteral("Cannot create ") + dir.temp();
        return false;
    }
    m_dir = dir.temp();
    return chooseFile(error);
}

bool ReceptionLog::chooseFile(QString *error)
{
    const QString path = chooseRotatingLogFile(m_dir, QString(), QStringLiteral(".txt"), kFiles);
    QFile file(path);
    // Truncation gives the chosen file a fresh start; on failure m_path is cleared, which closes
    // the log.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        m_path.clear();
        return false;
    }
    m_path = path;
    return true;
}

bool ReceptionLog::line(const QString &text)
{
    return plainLine(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + text);
}

bool ReceptionLog::plainLine(const QString &text)
{
    if (m_path.isEmpty())
        return false;
    // The cap is counted in UTF-8 bytes, including the CRLF ending.
    const QByteArray bytes = (text + QStringLiteral("\r\n")).toUtf8();
    // A full file is left as it is; the line starts the next one.
    const qint64 size = QFileInfo(m_path).size();
    // The size > 0 test lets an empty file take even a line larger than the cap. Example: cap
    // 1024, file at 1000 bytes, a 30-byte line gives 1030 > 1024, so the next file is chosen; if
    // that fails the log is closed.
    if (size > 0 && size + bytes.size() > m_maxFileBytes && !chooseFile(nullptr))
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace mirvale
