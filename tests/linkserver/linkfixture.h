/*
 * Builds a link server on a simulated kit inside a temporary directory, with millisecond timers so
 * test waits stay short. start() parses a kit script with quick discovery and opening put in
 * front, creates a database in the directory, then the kit, the server and a spy on the server's
 * state signal, in that order, and starts the server. Any failure is printed and makes start()
 * return false. stateHistory() reads the states back from the spy, and the destructor releases the
 * pieces in reverse order of creation.
 */
#pragma once

// A link server on a simulated kit in a program directory of its own, with short timers.
#include "linkserver/btdatabase.h"
#include "linkserver/linkserver.h"
#include "linkserver/simkit.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace mirvale::linkserver::test {

// Millisecond values kept small so QTRY waits end quickly; tests that need a longer probe window
// copy this and raise adapter.probeMs.
inline LinkTimings fastTimings()
{
    LinkTimings t;
    t.timer1Ms = 30;
    t.timer2Ms = 15;
    t.timer3Ms = 5;
    t.timer4Ms = 30;
    t.quitMs = 20;
    t.adapter.probeMs = 400;
    t.adapter.pauseLongMs = 5;
    t.adapter.pauseShortMs = 4;
    return t;
}

// A file that cannot be opened is left as it is, and nothing reports it; Truncate makes a rewrite
// replace all earlier content.
inline void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct LinkFixture
{
    QTemporaryDir root;
    std::unique_ptr<BtDatabase> db;
    std::unique_ptr<SimulatedKit> kit;
    std::unique_ptr<LinkServer> server;
    std::unique_ptr<QSignalSpy> states;

    QString path(const QString &name) const { return root.filePath(name); }

    // Script lines for the kit; quick discovery and opening unless the script says otherwise.
    bool start(const QByteArray &script, const LinkTimings &timings = fastTimings())
    {
        QString error;
        const auto parsed = SimScript::parse(QString::fromUtf8("discovery-ms 5\nopen-ms 5\n" + script), &error);
        if (!parsed) {
            qWarning() << error;
            return false;
        }
        // Shared by every fixture in the process, so each database gets its own name: linktest1,
        // then linktest2 and so on.
        static int connection = 0;
        db = std::make_unique<BtDatabase>(QStringLiteral("linktest%1").arg(++connection));
        if (db->create(root.filePath(QStringLiteral("temp")), &error) != BtDatabase::Status::Ok) {
            qWarning() << error;
            return false;
        }
        kit = std::make_unique<SimulatedKit>(*parsed);
        server = std::make_unique<LinkServer>(root.path(), kit.get(), db.get(), timings);
        // Attached before start() so that states emitted while starting are recorded too.
        states = std::make_unique<QSignalSpy>(server.get(), &LinkServer::stateChanged);
        if (!server->start(&error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }

    QList<LinkServer::State> stateHistory() const
    {
        QList<LinkServer::State> out;
        for (const QList<QVariant> &args : *states)
            out << args.at(0).value<LinkServer::State>();
        return out;
    }

    // The server was given raw pointers to kit and db, so it is released first; root, declared
    // first, is destroyed after all of them.
    ~LinkFixture()
    {
        server.reset();
        kit.reset();
        db.reset();
    }
};

} // namespace mirvale::linkserver::test
