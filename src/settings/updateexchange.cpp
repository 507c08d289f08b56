/*
 * Reads and writes the exchange INI file shared with the updater program, all within one section.
 * read gathers the answer keys, resetForCheck clears the previous result, writeProxy and
 * writePermit store the user's choices, and outcomeOf turns an answer into an outcome. Each writer
 * loads the file, sets its own keys and saves the whole file back, returning false with an error
 * text when saving fails.
 */
#include "settings/updateexchange.h"

#include "common/inifile.h"

#include <QFile>
#include <QFileInfo>

namespace mirvale {

namespace {

const QString kSectionName = QString::fromLatin1(UpdateExchange::kSection);

} // namespace

QString UpdateExchange::builtInFeedLocation()
{
#ifdef MIRVALE_UPDATE_FEED
    // The build-time feed is trimmed, so a blank define counts as no feed.
    return QStringLiteral(MIRVALE_UPDATE_FEED).trimmed();
#else
    return QString();
#endif
}

QString UpdateExchange::feedLocation(const QString &builtIn) const
{
    const QString set =
        IniFile::read(m_dir.path(QStringLiteral("update.ini")), QStringLiteral("feed"), QStringLiteral("url"))
            .trimmed();
    // A url in update.ini's feed section wins. An empty or blank one falls back to the trimmed
    // built-in feed, and an empty result means there is no update source.
    return set.isEmpty() ? builtIn.trimmed() : set;
}

bool UpdateExchange::exists() const
{
    return QFileInfo(path()).isFile();
}

UpdateAnswer UpdateExchange::read() const
{
    IniFile ini(path());
    ini.load();
    UpdateAnswer answer;
    // Missing keys read as 0, which outcomeOf treats as Pending.
    answer.connected = ini.intValue(kSectionName, QStringLiteral("connected"), 0);
    answer.updateFind = ini.intValue(kSectionName, QStringLiteral("updateFind"), 0);
    answer.newVer = ini.value(kSectionName, QStringLiteral("newVer"));
    return answer;
}

bool UpdateExchange::resetForCheck(QString *error) const
{
    IniFile ini(path());
    ini.load();
    // Only updateFind and newVer are cleared here; connected is set back to 0 by writeProxy.
    ini.setInt(kSectionName, QStringLiteral("updateFind"), 0);
    ini.setValue(kSectionName, QStringLiteral("newVer"), QString());
    return ini.save(error);
}

bool UpdateExchange::writeProxy(const QString &gateway, const QString &port, QString *error) const
{
    IniFile ini(path());
    ini.load();
    ini.setValue(kSectionName, QStringLiteral("Gateway20"), gateway.trimmed());
    ini.setValue(kSectionName, QStringLiteral("SocksPort20"), port.trimmed());
    ini.setInt(kSectionName, QStringLiteral("connected"), 0);
    return ini.save(error);
}

ProxySettings UpdateExchange::proxy() const
{
    IniFile ini(path());
    ini.load();
    // The port defaults to "1080" when SocksPort20 is absent.
    return {ini.value(kSectionName, QStringLiteral("Gateway20")),
            ini.value(kSectionName, QStringLiteral("SocksPort20"), QStringLiteral("1080"))};
}

bool UpdateExchange::writePermit(int permit, QString *error) const
{
    IniFile ini(path());
    ini.load();
    ini.setInt(kSectionName, QStringLiteral("updatePermit"), permit);
    return ini.save(error);
}

QString UpdateExchange::noteText() const
{
    QFile file(notePath());
    // A missing or unreadable note gives an empty text.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    // The note is small; a runaway file is cut rather than read whole.
    return QString::fromUtf8(file.read(1 << 20));
}

QString UpdateExchange::displayVersion(const QString &newVer)
{
    // A 'v' or 'V' anywhere keeps the text as it is: "2.1" becomes "V2.1", while "v2.1" stays.
    if (newVer.toUpper().contains(QLatin1Char('V')))
        return newVer;
    return QStringLiteral("V") + newVer;
}

UpdateOutcome UpdateExchange::outcomeOf(const UpdateAnswer &answer)
{
    // connected == -1 outranks updateFind, so a failed connection is reported even when updateFind
    // is set. Any other combination without a -1 or 1 is Pending.
    if (answer.connected == -1)
        return UpdateOutcome::ConnectFailed;
    if (answer.updateFind == -1)
        return UpdateOutcome::Newest;
    if (answer.updateFind == 1)
        return UpdateOutcome::NewerFound;
    return UpdateOutcome::Pending;
}

} // namespace mirvale
