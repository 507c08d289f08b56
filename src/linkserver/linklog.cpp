/*
 * Keeps the event log. open closes any current file, picks the next rotating name in the temp
 * directory and truncates it; line appends the text as UTF-8 with CR LF.
 */
#include "linkserver/linklog.h"

#include "common/rotatinglog.h"

namespace mirvale::linkserver {

bool LinkLog::open(const QString &tempDir, QString *error)
{
    m_file.close();
    m_file.setFileName(chooseRotatingLogFile(tempDir, QStringLiteral("tmp"), QStringLiteral(".txt"), kFiles));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = m_file.fileName() + QStringLiteral(": ") + m_file.errorString();
        return false;
    }
    return true;
}

void LinkLog::line(const QString &text)
{
    // Before open succeeds, or after close, lines are dropped without error.
    if (!m_file.isOpen())
        return;
    m_file.write(text.toUtf8() + "\r\n");
    // Each line is flushed at once, so it reaches the file before the next event.
    m_file.flush();
}

QString LinkLog::timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace mirvale::linkserver
