#include "common/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace mirvale {

bool removeTree(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return true;
    dir.removeRecursively();
    return !QFileInfo::exists(path);
}

bool ensureDirectory(const QString &path)
{
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

static void makeWritable(const QString &path)
{
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool copyOverwrite(const QString &source, const QString &target, QString *error)
{
    if (!QFileInfo::exists(source)) {
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(source);
        return false;
    }
    if (QFileInfo::exists(target)) {
        makeWritable(target);
        if (!QFile::remove(target)) {
            if (error)
                *error = QStringLiteral("cannot replace %1").arg(target);
            return false;
        }
    }
    QFile in(source);
    if (!in.copy(target)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    makeWritable(target);
    return true;
}

bool copyAtomically(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            if (error)
                *error = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            if (error)
                *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    makeWritable(target);
    return true;
}

} // namespace mirvale
