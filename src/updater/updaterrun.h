#pragma once

#include "common/programdir.h"
#include "updater/updatefeed.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace mirvale {

// One run of the updater: read where the feed is (update.ini, section feed, key url; else the
// built-in default, if the build set one), fetch it (a local file, file:, http: or https:, through the SOCKS proxy of
// DownInfo.ini when one is set), compare its version with this program's, and write the answer
// into DownInfo.ini: connected (1 reached, -1 failed), updateFind (1 newer, -1 not newer) and
// newVer, with the feed's note in Mirvale_Note.txt. Nothing is downloaded or run: on this
// platform the package manager installs updates, and the note says so.
class UpdaterRun : public QObject
{
    Q_OBJECT
public:
    enum class Answer { Newer, Newest, ConnectFailed };

    UpdaterRun(const ProgramDir &dir, const QString &currentVersion, QObject *parent = nullptr);

    // The feed location in force: update.ini's url, else the default; empty when neither is set.
    QString feedLocation() const;
    static QString defaultFeedLocation();

    // Starts the run; finished() follows (possibly before this returns for a local feed).
    void start();
    // Stops a fetch in flight; nothing is written.
    void abort();
    // Stops a fetch in flight and answers "failed to connect" with the reason.
    void giveUp(const QString &reason);

    Answer answer() const { return m_answer; }
    QString reason() const { return m_reason; } // why the feed could not be used

signals:
    void finished(bool written);

private:
    void useFeed(const QByteArray &bytes);
    void fail(const QString &reason);
    void finish();
    void onReply();

    ProgramDir m_dir;
    QString m_current;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    Answer m_answer = Answer::ConnectFailed;
    UpdateFeed m_feed;
    QString m_reason;
    bool m_done = false;
};

} // namespace mirvale
