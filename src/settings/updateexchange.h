#pragma once

#include "common/programdir.h"

#include <QString>

namespace mirvale {

// What the updater answers through DownInfo.ini, section parameter.
struct UpdateAnswer
{
    int connected = 0;  // -1: the updater could not reach its feed
    int updateFind = 0; // -1 no newer version, 1 newer version found, 0 not decided yet
    QString newVer;
};

enum class UpdateOutcome { Pending, ConnectFailed, Newest, NewerFound };

struct ProxySettings
{
    QString gateway;
    QString port;
};

// The exchange file between Mirvale and its updater (DownInfo.ini in the program directory)
// and the other files of an update check. Every write goes through the INI class, which
// replaces the file atomically.
class UpdateExchange
{
public:
    static constexpr const char *kSection = "parameter";
    // Title of the updater's window; it listens for close requests under this name.
    static constexpr const char *kUpdaterName = "Mirvale Update";

    explicit UpdateExchange(const ProgramDir &dir) : m_dir(dir) {}

    QString path() const { return m_dir.path(QStringLiteral("DownInfo.ini")); }
    QString notePath() const { return m_dir.path(QStringLiteral("Mirvale_Note.txt")); }
    // The working copy of the updater that a check starts (the installed program is copied
    // over it when the main window is first shown).
    QString updaterCopy() const { return m_dir.path(QStringLiteral("testmirvale_t")); }
    bool exists() const;

    UpdateAnswer read() const;
    // Before the updater starts: updateFind = 0 and newVer empty.
    bool resetForCheck(QString *error = nullptr) const;
    // The proxy as typed (trimmed) and connected = 0.
    bool writeProxy(const QString &gateway, const QString &port, QString *error = nullptr) const;
    // Gateway20 (default empty) and SocksPort20 ("1080" only when the key is missing).
    ProxySettings proxy() const;
    // updatePermit: 1 the user accepted the update, -1 declined.
    bool writePermit(int permit, QString *error = nullptr) const;
    // The text of the update note file; empty when there is none.
    QString noteText() const;

    // Where the updater looks for the newest version: the url of update.ini (section feed),
    // else `builtIn`; empty when neither names one.
    QString feedLocation(const QString &builtIn = builtInFeedLocation()) const;
    // The feed set at build time (CMake option MIRVALE_UPDATE_FEED); empty unless one was set.
    static QString builtInFeedLocation();

    // "V" put in front of a version that holds no "V" in any case ("5.7" -> "V5.7", "v5.7" stays).
    static QString displayVersion(const QString &newVer);
    // connected = -1 wins over any other answer; then updateFind -1 / 1.
    static UpdateOutcome outcomeOf(const UpdateAnswer &answer);

private:
    ProgramDir m_dir;
};

} // namespace mirvale
