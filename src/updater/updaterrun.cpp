/*
 * Runs one update check. start() finds the feed and reads it from disk or through
 * QNetworkAccessManager, and every path ends in useFeed() or fail(), both of which reach finish().
 * m_done makes finish() write the answer files and emit finished() at most once. abort() sets
 * m_done first, so a cancelled reply writes nothing. Whichever of onReply() and giveUp() takes
 * m_reply clears it, so the other finds no reply.
 */
#include "updater/updaterrun.h"

#include "common/fileutil.h"
#include "common/inifile.h"
#include "settings/languagepack.h"
#include "settings/updateexchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace mirvale {

namespace {

// 1 << 20 is 1048576 bytes; network and file feeds share this cap.
constexpr qint64 kFeedLimit = 1 << 20;
constexpr int kTransferTimeoutMs = 15000;

} // namespace

UpdaterRun::UpdaterRun(const ProgramDir &dir, const QString &currentVersion, QObject *parent)
    : QObject(parent), m_dir(dir), m_current(currentVersion)
{}

QString UpdaterRun::defaultFeedLocation()
{
    return UpdateExchange::builtInFeedLocation();
}

QString UpdaterRun::feedLocation() const
{
    return UpdateExchange(m_dir).feedLocation();
}

void UpdaterRun::start()
{
    const QString location = feedLocation();
    if (location.isEmpty()) {
        fail(QStringLiteral("no update feed is set (update.ini, section feed, key url)"));
        return;
    }
    const QUrl url(location);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        m_network = new QNetworkAccessManager(this);
        const ProxySettings proxy = UpdateExchange(m_dir).proxy();
        // A gateway means a SOCKS5 proxy, and its port must parse as 1..65535 or the run fails
        // before any request. With no gateway, NoProxy is set outright, so a system proxy is not
        // used.
        if (!proxy.gateway.trimmed().isEmpty()) {
            bool ok = false;
            const uint port = proxy.port.trimmed().toUInt(&ok);
            if (!ok || port == 0 || port > 65535) {
                fail(QStringLiteral("the proxy port is not a port number: ") + proxy.port);
                return;
            }
            m_network->setProxy(
                QNetworkProxy(QNetworkProxy::Socks5Proxy, proxy.gateway.trimmed(), static_cast<quint16>(port)));
        } else {
            m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        }
        QNetworkRequest request(url);
        // A transfer stalled for 15 s ends the reply with an error; redirects may not go from
        // https to http.
        request.setTransferTimeout(kTransferTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        m_reply = m_network->get(request);
        // Aborting past the cap still ends in finished(), and onReply() then fails with the
        // reply's error text.
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (received > kFeedLimit && m_reply)
                m_reply->abort();
        });
        connect(m_reply, &QNetworkReply::finished, this, &UpdaterRun::onReply);
        return;
    }
    // A file: URL gives its local path. A text with no scheme is resolved against the program
    // directory. An absolute path, which QUrl can read as having a one-letter scheme such as C:,
    // is kept as it is by absoluteFilePath.
    QString path;
    if (scheme == QLatin1String("file"))
        path = url.toLocalFile();
    else if (scheme.isEmpty() || QDir::isAbsolutePath(location))
        path = QDir(m_dir.root()).absoluteFilePath(location);
    else {
        fail(QStringLiteral("the update feed's address is neither a file nor an http(s) URL: ") + location);
        return;
    }
    QFile file(path);
    QString error;
    if (!openRegularFile(file, &error)) {
        fail(error);
        return;
    }
    // One byte beyond the cap is read, so an oversize file shows up as a read longer than the cap.
    const QByteArray bytes = file.read(kFeedLimit + 1);
    if (bytes.size() > kFeedLimit) {
        fail(QStringLiteral("the update feed is larger than 1 MB: ") + path);
        return;
    }
    useFeed(bytes);
}

void UpdaterRun::abort()
{
    // Set before aborting: the abort finishes the reply, and onReply() and finish() then return
    // without writing or emitting.
    m_done = true;
    if (m_reply)
        m_reply->abort();
}

void UpdaterRun::giveUp(const QString &reason)
{
    if (m_done)
        return;
    // The reply is detached from this object before it is aborted, so its finished() no longer
    // reaches onReply(); deleteLater frees it outside its own signal.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    fail(reason);
}

void UpdaterRun::onReply()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Freed later even for a stopped run, since this runs inside the reply's own signal.
    reply->deleteLater();
    if (m_done)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > kFeedLimit) {
        fail(QStringLiteral("the update feed is larger than 1 MB"));
        return;
    }
    useFeed(bytes);
}

void UpdaterRun::useFeed(const QByteArray &bytes)
{
    const Expected<UpdateFeed> feed = parseUpdateFeed(bytes);
    if (!feed) {
        fail(feed.error().message);
        return;
    }
    m_feed = *feed;
    const std::optional<int> order = compareVersions(m_feed.version, m_current);
    // An equal or older version counts as Newest, and so does one that cannot be compared, such as
    // when the current version is not a version number.
    m_answer = order && *order > 0 ? Answer::Newer : Answer::Newest;
    finish();
}

void UpdaterRun::fail(const QString &reason)
{
    m_reason = reason;
    // A feed that cannot be parsed is reported the same way as one that cannot be reached.
    m_answer = Answer::ConnectFailed;
    finish();
}

void UpdaterRun::finish()
{
    if (m_done)
        return;
    m_done = true;
    const UpdateExchange exchange(m_dir);
    bool written = true;
    // When the note write fails, written stays false: the INI is then not saved, and
    // finished(false) reports the write's reason.
    if (m_answer == Answer::Newer) {
        LanguagePack lang;
        lang.useLanguage(m_dir,
                         IniFile::readInt(m_dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 0));
        lang.fallBackToBuiltInEnglish();
        QString note = m_feed.note.trimmed();
        const QString how = lang.text(QStringLiteral("Ver_def"), QStringLiteral("updHow"));
        if (!how.isEmpty())
            note += (note.isEmpty() ? QString() : QStringLiteral("\n\n")) + how;
        // The note first, so that the answer never points at a note of an earlier run.
        written = writeFileAtomically(exchange.notePath(), note.toUtf8(), &m_reason);
    }
    IniFile ini(exchange.path());
    ini.load();
    const QString section = QString::fromLatin1(UpdateExchange::kSection);
    // A failure rewrites only connected; updateFind and newVer keep whatever the file already
    // held.
    if (m_answer == Answer::ConnectFailed) {
        ini.setInt(section, QStringLiteral("connected"), -1);
    } else {
        ini.setInt(section, QStringLiteral("connected"), 1);
        ini.setInt(section, QStringLiteral("updateFind"), m_answer == Answer::Newer ? 1 : -1);
        ini.setValue(section, QStringLiteral("newVer"), m_answer == Answer::Newer ? m_feed.version : QString());
    }
    if (written) {
        QString error;
        written = ini.save(&error);
        if (!written)
            m_reason = error;
    }
    // Queued to the event loop, so a receiver connected after start() returns still gets the
    // signal, even for a local feed.
    QTimer::singleShot(0, this, [this, written] { emit finished(written); });
}

} // namespace mirvale
