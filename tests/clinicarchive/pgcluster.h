#pragma once

// A throw-away PostgreSQL cluster for tests: initdb and pg_ctl (the newest
// /usr/lib/postgresql/*/bin) make and start a cluster in a temporary directory, listening on a
// free loopback port and on a socket in that directory only. When the tests run as root the
// cluster belongs to the unprivileged user nobody (the server refuses to run as root), and every
// PostgreSQL program is started as that user. start() creates the login role and the database a
// clinic archive is connected to, with a random password that only the pass file (in libpq's
// ~/.pgpass form, mode 0600) holds; the destructor stops the server and removes the directory.
#include "common/expected.h"
#include "common/fileutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace mirvale::test {

class PgCluster
{
public:
    PgCluster() = default;
    ~PgCluster() { stop(); }
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // The directory of the newest installed PostgreSQL server programs; empty when there is none.
    static QString binDir()
    {
        const QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toDouble() > b.toDouble(); });
        for (const QString &v : versions) {
            const QString bin = root.filePath(v + QStringLiteral("/bin"));
            if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() &&
                QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable() &&
                QFileInfo(bin + QStringLiteral("/psql")).isExecutable())
                return bin;
        }
        return QString();
    }

    // Makes, starts and prepares the cluster. False with the reason (and the server log's end)
    // when a step failed.
    bool start(QString *error)
    {
        m_bin = binDir();
        if (m_bin.isEmpty())
            return fail(error, QStringLiteral("no PostgreSQL server programs under /usr/lib/postgresql/*/bin"));
        if (!m_tmp.isValid())
            return fail(error, QStringLiteral("no temporary directory"));
        if (::geteuid() == 0) {
            const passwd *pw = ::getpwnam("nobody");
            if (!pw)
                return fail(error, QStringLiteral("running as root and there is no user nobody to run the server"));
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            m_dropPrivileges = true;
        }
        m_root = m_tmp.filePath(QStringLiteral("pg"));
        m_data = m_root + QStringLiteral("/data");
        m_socketDir = m_root + QStringLiteral("/sock");
        if (!QDir().mkpath(m_socketDir))
            return fail(error, QStringLiteral("cannot create %1").arg(m_socketDir));
        if (m_dropPrivileges) {
            // The user must reach its directory through the temporary directory, and own it.
            QFile::setPermissions(m_tmp.path(), QFile::permissions(m_tmp.path()) | QFileDevice::ExeOther |
                                                    QFileDevice::ExeGroup);
            if (::chown(QFile::encodeName(m_root).constData(), m_uid, m_gid) != 0 ||
                ::chown(QFile::encodeName(m_socketDir).constData(), m_uid, m_gid) != 0)
                return fail(error, QStringLiteral("cannot give %1 to the server's user").arg(m_root));
        }
        m_password = QString::number(QRandomGenerator::global()->generate64(), 16) +
                     QString::number(QRandomGenerator::global()->generate64(), 16);
        const QString adminPwFile = m_root + QStringLiteral("/admin.pw");
        if (!writeOwned(adminPwFile, QRandomGenerator::global()->generate64(), error))
            return false;
        if (!runAsServer(QStringLiteral("initdb"),
                         {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("mvadmin"),
                          QStringLiteral("--pwfile"), adminPwFile, QStringLiteral("--auth-local=trust"),
                          QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--no-locale"),
                          QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                         error))
            return false;
        QFile::remove(adminPwFile);
        m_port = freePort();
        if (m_port == 0)
            return fail(error, QStringLiteral("no free loopback port"));
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                    .arg(m_port)
                                    .arg(m_socketDir);
        if (!runAsServer(QStringLiteral("pg_ctl"),
                         {QStringLiteral("-D"), m_data, QStringLiteral("-l"), m_root + QStringLiteral("/server.log"),
                          QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-o"),
                          options, QStringLiteral("start")},
                         error))
            return false;
        m_running = true;
        const auto role =
            psql(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(user(), m_password));
        if (!role)
            return fail(error, role.error().message);
        if (!createDatabase(database(), error))
            return false;
        // The pass file belongs to the test's own user, as ~/.pgpass does to its user.
        m_passFile = m_tmp.filePath(QStringLiteral("pgpass"));
        QString writeError;
        if (!writeFileAtomically(m_passFile,
                                 QStringLiteral("%1:%2:*:%3:%4\n").arg(host()).arg(m_port).arg(user(), m_password).toUtf8(),
                                 &writeError))
            return fail(error, writeError);
        QFile::setPermissions(m_passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }

    // Another database owned by the login role, for a test that needs one of its own.
    bool createDatabase(const QString &name, QString *error)
    {
        const auto created = psql(QStringLiteral("postgres"),
                                  QStringLiteral("CREATE DATABASE %1 OWNER %2;").arg(name, user()));
        if (!created && error)
            *error = created.error().message;
        return bool(created);
    }

    void stop()
    {
        if (!m_running)
            return;
        m_running = false;
        QString ignored;
        runAsServer(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                     QStringLiteral("stop")},
                    &ignored);
    }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("clinic"); }
    QString database() const { return QStringLiteral("clinic"); }
    // The password of the role: only for tests that check it is never written anywhere.
    QString password() const { return m_password; }
    // A libpq pass file with the role's password (for PGPASSFILE).
    QString passFile() const { return m_passFile; }
    QString url(const QString &db = QString()) const
    {
        return QStringLiteral("postgresql://%1@%2:%3/%4")
            .arg(user(), host())
            .arg(m_port)
            .arg(db.isEmpty() ? database() : db);
    }
    QString serverLog() const { return m_root + QStringLiteral("/server.log"); }

    // Runs SQL as the cluster's superuser over its socket; the unaligned output (fields split
    // by tabs, one row a line) or the reason it failed.
    Expected<QString> psql(const QString &db, const QString &sql)
    {
        QProcess p;
        prepare(p);
        p.start(m_bin + QStringLiteral("/psql"),
                {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                 QStringLiteral("-F"), QStringLiteral("\t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                 QStringLiteral("-h"), m_socketDir, QStringLiteral("-p"), QString::number(m_port),
                 QStringLiteral("-U"), QStringLiteral("mvadmin"), QStringLiteral("-d"), db, QStringLiteral("-c"), sql});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(5000);
            return Error{QStringLiteral("psql: %1").arg(QString::fromUtf8(p.readAllStandardError()).trimmed())};
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    static quint16 freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    bool fail(QString *error, const QString &text) const
    {
        if (error) {
            *error = text;
            QFile log(serverLog());
            if (log.open(QIODevice::ReadOnly))
                *error += QStringLiteral("; server log: ") + QString::fromUtf8(log.readAll()).right(2000);
        }
        return false;
    }

    bool writeOwned(const QString &path, quint64 secret, QString *error) const
    {
        QString writeError;
        if (!writeFileAtomically(path, QByteArray::number(secret, 16) + '\n', &writeError))
            return fail(error, writeError);
        if (m_dropPrivileges && ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
            return fail(error, QStringLiteral("cannot give %1 to the server's user").arg(path));
        return true;
    }

    // A PostgreSQL program's process: as the server's user, in the cluster's directory.
    void prepare(QProcess &p) const
    {
        p.setWorkingDirectory(m_root);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PGPASSFILE"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        if (m_dropPrivileges) {
            const uid_t uid = m_uid;
            const gid_t gid = m_gid;
            p.setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(126);
            });
        }
    }

    bool runAsServer(const QString &program, const QStringList &args, QString *error) const
    {
        QProcess p;
        prepare(p);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(m_bin + QLatin1Char('/') + program, args);
        if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(5000);
            return fail(error, QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(p.readAll()).trimmed()));
        }
        return true;
    }

    QTemporaryDir m_tmp;
    QString m_bin, m_root, m_data, m_socketDir, m_password, m_passFile;
    quint16 m_port = 0;
    bool m_running = false;
    bool m_dropPrivileges = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace mirvale::test
