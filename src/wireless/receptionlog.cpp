#include "wireless/receptionlog.h"

#include "common/fileutil.h"
#include "common/rotatinglog.h"

#include <QDateTime>
#include <QFile>

namespace mirvale {

bool ReceptionLog::open(const ProgramDir &dir, QString *error)
{
    m_path.clear();
    if (!ensureDirectory(dir.temp())) {
        if (error)
            *error = QStringLiteral("Cannot create ") + dir.temp();
        return false;
    }
    const QString path = chooseRotatingLogFile(dir.temp(), QString(), QStringLiteral(".txt"), kFiles);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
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
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = (text + QStringLiteral("\r\n")).toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace mirvale
