/*
 * Decides, through archive.ini in the program directory, whether records go to the local SQLite
 * database or to a PostgreSQL clinic archive. ArchiveServer::parse and url convert between the
 * server's parts and a URL that holds no password. read turns the file into a choice and treats a
 * missing file as the local database. write either removes the file or stores the engine, server
 * URL and store path. checkStoreDirectory tests a store directory by writing a probe file and
 * removing it again.
 */
#include "store/archivechoice.h"

#include "common/fileutil.h"
#include "common/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <cerrno>

namespace mirvale {

namespace {

const QString kSection = QStringLiteral("Archive");
const QString kEngineKey = QStringLiteral("Engine");
const QString kServerKey = QStringLiteral("Server");
const QString kStoreKey = QStringLiteral("Store");
// The only engine value write stores; read also accepts "sqlite" in any case.
const QString kPostgreSql = QStringLiteral("postgresql");

} // namespace

Expected<ArchiveServer> ArchiveServer::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    // In StrictMode, QUrl rejects input that it would otherwise correct.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return Error{QStringLiteral("%1 is not a URL of the form postgresql://USER@HOST:PORT/DB").arg(trimmed)};
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case; url() always writes back "postgresql".
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
        return Error{QStringLiteral("the archive URL must start with postgresql:// (postgresql://USER@HOST:PORT/DB)")};
    // "user:@host" names an empty password: refused as well, the password has no place here.
    const QString userInfo = url.userInfo(QUrl::FullyEncoded);
    if (!url.password().isEmpty() || userInfo.contains(QLatin1Char(':')))
        return Error{QStringLiteral("the archive URL must not hold a password: put it in ~/.pgpass "
                                    "(HOST:PORT:DB:USER:PASSWORD, mode 0600) or in the file PGPASSFILE names")};
    if (url.hasQuery() || url.hasFragment())
        return Error{QStringLiteral("the archive URL takes no options (?... or #...): postgresql://USER@HOST:PORT/DB")};
    ArchiveServer s;
    s.user = url.userName();
    s.host = url.host();
    // An omitted port becomes 5432.
    s.port = url.port(5432);
    QString path = url.path();
    // One leading slash is removed, so "/clinic" gives "clinic", while "/clinic/x" keeps a slash
    // and is refused below.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    s.database = path;
    if (s.user.isEmpty())
        return Error{QStringLiteral("the archive URL names no user: postgresql://USER@HOST:PORT/DB")};
    if (s.host.isEmpty())
        return Error{QStringLiteral("the archive URL names no host: postgresql://USER@HOST:PORT/DB")};
    if (s.database.isEmpty() || s.database.contains(QLatin1Char('/')))
        return Error{QStringLiteral("the archive URL names no database: postgresql://USER@HOST:PORT/DB")};
    if (s.port <= 0 || s.port > 65535)
        return Error{QStringLiteral("the archive URL's port must be from 1 to 65535")};
    return s;
}

// Rebuilds the form parse accepts, with the port always written, even 5432, and the user
// percent-encoded as needed; no password can appear in it.
QString ArchiveServer::url() const
{
    QUrl u;
    u.setScheme(QStringLiteral("postgresql"));
    u.setUserName(user);
    u.setHost(host);
    u.setPort(port);
    u.setPath(QLatin1Char('/') + database);
    return u.toString(QUrl::FullyEncoded);
}

QString ArchiveChoice::filePath(const ProgramDir &dir)
{
    return dir.path(QStringLiteral("archive.ini"));
}

Expected<ArchiveChoice> ArchiveChoice::read(const ProgramDir &dir)
{
    const QString path = filePath(dir);
    if (!QFileInfo::exists(path))
        return ArchiveChoice{};
    IniFile ini(path);
    if (!ini.load())
        return Error{QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(path))};
    // The engine is trimmed and lower-cased, so "SQLite" also selects the local database; an empty
    // engine is refused as unknown.
    const QString engine = ini.value(kSection, kEngineKey).trimmed().toLower();
    ArchiveChoice c;
    if (engine == QLatin1String("sqlite"))
        return c;
    if (engine != kPostgreSql)
        return Error{QStringLiteral("%1 names the archive engine '%2', which this program does not know")
                         .arg(QDir::toNativeSeparators(path), engine)};
    auto server = ArchiveServer::parse(ini.value(kSection, kServerKey));
    if (!server)
        return Error{QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), server.error().message)};
    c.engine = Engine::PostgreSql;
    c.server = *server;
    c.storePath = ini.value(kSection, kStoreKey).trimmed();
    // The store path must be absolute; an empty or relative one fails the whole read.
    if (c.storePath.isEmpty() || QDir::isRelativePath(c.storePath))
        return Error{QStringLiteral("%1 names no absolute record store directory").arg(QDir::toNativeSeparators(path))};
    return c;
}

std::optional<Error> ArchiveChoice::write(const ProgramDir &dir) const
{
    const QString path = filePath(dir);
    // For the local database the file is removed, because its absence already means local; a file
    // that is already missing is no error.
    if (engine == Engine::LocalSqlite) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return Error{QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(path))};
        return std::nullopt;
    }
    IniFile ini(path);
    ini.setValue(kSection, kEngineKey, kPostgreSql);
    ini.setValue(kSection, kServerKey, server.url());
    ini.setValue(kSection, kStoreKey, storePath);
    QString error;
    if (!ini.save(&error))
        return Error{error.isEmpty() ? QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(path)) : error};
    return std::nullopt;
}

Expected<QString> checkStoreDirectory(const QString &path)
{
    // Only this emptiness test trims; the path itself is used as given.
    if (path.trimmed().isEmpty())
        return Error{QStringLiteral("no record store directory given")};
    const QFileInfo info(path);
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    if (!info.exists())
        return Error{QStringLiteral("the record store directory %1 does not exist").arg(QDir::toNativeSeparators(absolute))};
    if (!info.isDir())
        return Error{QStringLiteral("the record store %1 is not a directory").arg(QDir::toNativeSeparators(absolute))};
    // Permission bits do not tell what a mounted share accepts: a file is made and removed.
    const QString probe = absolute + QStringLiteral("/.mirvale-probe-") + QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    if (!writeFileAtomically(probe, QByteArrayLiteral("mirvale\n"), &error))
        return Error{QStringLiteral("the record store directory %1 cannot be written: %2")
                         .arg(QDir::toNativeSeparators(absolute), error)};
    if (!QFile::remove(probe))
        return Error{QStringLiteral("the record store directory %1 does not let a file be removed")
                         .arg(QDir::toNativeSeparators(absolute))};
    // On success, returns the cleaned absolute path, not the text passed in.
    return absolute;
}

} // namespace mirvale
