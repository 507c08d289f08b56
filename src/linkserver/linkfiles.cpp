/*
 * Reads and writes the INI files through which the link server exchanges state with other
 * programs, all resolved under one root directory. loadSettings() lays BTD.ini over the built-in
 * values and the PIN from tethra.ini, cutting or refusing values and recording why in notes. The
 * write methods merge into existing files through IniFile, so keys they do not set are kept.
 * deleteStartFiles() removes the quit file and the published device files.
 */
#include "linkserver/linkfiles.h"

#include "common/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirvale::linkserver {

namespace {

// Values up to kMaxSettingLength pass unchanged; a longer one is cut to that length and a note
// names what was cut, so a 70-character PIN keeps 64.
QString limited(const QString &value, const QString &what, QStringList *notes)
{
    if (value.size() <= kMaxSettingLength)
        return value;
    notes->append(QStringLiteral("%1 longer than %2 characters, cut").arg(what).arg(kMaxSettingLength));
    return value.left(kMaxSettingLength);
}

} // namespace

// AppName "Srv" with AppNum 2 gives "Srv_2"; an AppNum of zero or below gives "Srv".
QString LinkSettings::title() const
{
    return appNum > 0 ? appName + QLatin1Char('_') + QString::number(appNum) : appName;
}

// A relative root is resolved against the working directory once, here, so later changes of
// directory do not move the files.
LinkFiles::LinkFiles(const QString &root) : m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

QString LinkFiles::path(const QString &name) const
{
    return m_root + QLatin1Char('/') + name;
}

LinkSettings LinkFiles::loadSettings() const
{
    LinkSettings s;
    // The built-in PIN gives way to the one in tethra.ini; once BTD.ini loads, its Prpass replaces
    // both.
    s.pairingPin = IniFile::read(defaultsIni(), QStringLiteral("Defaults"), QStringLiteral("Prpass"), kBuiltInPin);
    s.pairingPin = limited(s.pairingPin, QStringLiteral("Default Prpass"), &s.notes);
    IniFile ini(settingsIni());
    if (!ini.load())
        return s;

    const QString bdt = QStringLiteral("BDT");
    // Clears the built-in filter so only BTD.ini's list remains; split keeps empty parts, so
    // "a,,b" gives three filters, the middle one empty.
    s.nameFilters.clear();
    const QStringList parts = ini.value(bdt, QStringLiteral("DevName")).split(QLatin1Char(','));
    for (const QString &part : parts) {
        // With 22 names, the first 21 are kept and one note is added.
        if (s.nameFilters.size() == kMaxNameFilters) {
            s.notes << QStringLiteral("DevName holds more than %1 names; the rest are ignored").arg(kMaxNameFilters);
            break;
        }
        s.nameFilters << limited(part.trimmed(), QStringLiteral("DevName entry"), &s.notes);
    }
    // The first filter, which the split always supplies.
    s.currentName = s.nameFilters.value(0);
    s.pairingPin = limited(ini.value(bdt, QStringLiteral("Prpass")), QStringLiteral("Prpass"), &s.notes);
    s.sppMode = ini.intValue(bdt, QStringLiteral("SPP"), 0);

    const QString appW = QStringLiteral("AppW");
    s.appName = limited(ini.value(appW, QStringLiteral("AppName"), kDefaultTitle).trimmed(), QStringLiteral("AppName"),
                        &s.notes);
    // The title names a lock file and a local socket: no path separators, never empty.
    if (s.appName.contains(QLatin1Char('/')) || s.appName.contains(QLatin1Char('\\')) || s.appName.contains(QChar(0))) {
        s.notes << QStringLiteral("AppName holds a path separator; \"%1\" used").arg(kDefaultTitle);
        s.appName = kDefaultTitle;
    }
    // An AppName that is blank or only spaces is empty after trimming and falls back to the
    // default title.
    if (s.appName.isEmpty())
        s.appName = kDefaultTitle;
    s.appNum = ini.intValue(appW, QStringLiteral("AppNum"), 0);
    return s;
}

QStringList LinkFiles::loadExcludedAddresses() const
{
    QStringList out;
    IniFile ini(excludedIni());
    if (!ini.load())
        return out;
    // Reads ADDR_ERR0 to ADDR_ERR100 at most; the first empty value stops the scan, so entries
    // after a gap are never read.
    for (int i = 0; i < kMaxExcludedAddresses; ++i) {
        const QString value = ini.value(linkcontract::kSystemSection, QStringLiteral("ADDR_ERR%1").arg(i));
        if (value.isEmpty())
            break;
        out << value;
    }
    return out;
}

bool LinkFiles::quitRequested() const
{
    return IniFile::readBool(quitIni(), linkcontract::kQuitSection, linkcontract::kQuitKey, false);
}

bool LinkFiles::writeList(const QString &file, const QString &section, const QString &countKey,
                          const QList<ListedDevice> &list, QString *error) const
{
    IniFile ini(file);
    // Loading first keeps other sections and keys; when an earlier list was longer, its entries
    // past the new count stay in the file.
    ini.load();
    ini.setInt(section, countKey, int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        ini.setValue(section, QStringLiteral("DevName%1").arg(i), list.at(i).name);
        ini.setValue(section, QStringLiteral("Address%1").arg(i), list.at(i).address);
    }
    return ini.save(error);
}

bool LinkFiles::writeScanList(const QList<ListedDevice> &list, QString *error) const
{
    return writeList(scanListIni(), QStringLiteral("Scan"), QStringLiteral("scan_cnt"), list, error);
}

bool LinkFiles::writeAdapterList(const QList<ListedDevice> &list, QString *error) const
{
    return writeList(adapterListIni(), QStringLiteral("BDE"), QStringLiteral("BDE_cnt"), list, error);
}

bool LinkFiles::writeSystem(const QString &file, const QList<QPair<QString, QString>> &values, QString *error) const
{
    IniFile ini(file);
    ini.load();
    for (const auto &v : values)
        ini.setValue(linkcontract::kSystemSection, v.first, v.second);
    return ini.save(error);
}

bool LinkFiles::publishStandard(const QString &name, const QString &port, const QString &address, QString *error) const
{
    // BTaddr.ini first: dev.ini is what Mirvale waits for, so it comes last.
    const bool addr = writeSystem(btAddrIni(),
                                  {{QStringLiteral("ADDRESS"), address},
                                   {QStringLiteral("DevName"), name},
                                   {QStringLiteral("LinkState"), QStringLiteral("1")}},
                                  error);
    // The dev.ini write runs even when the BTaddr.ini write fails, and both writes share error;
    // the result is true only when both succeed.
    const bool dev = writeSystem(
        devIni(),
        {{linkcontract::kDeviceKey, name}, {linkcontract::kComKey, port}, {linkcontract::kAddressKey, address}}, error);
    return addr && dev;
}

bool LinkFiles::publishAdapter(const QString &name, const QString &port, const QString &address, bool writeDevIni,
                               QString *error) const
{
    const QList<QPair<QString, QString>> values{
        {linkcontract::kDeviceKey, name}, {linkcontract::kComKey, port}, {linkcontract::kAddressKey, address}};
    bool ok = true;
    // devBDE.ini is written whatever happened to dev.ini; a false from either write makes the
    // result false.
    if (writeDevIni)
        ok = writeSystem(devIni(), values, error);
    return writeSystem(devBdeIni(), values, error) && ok;
}

void LinkFiles::deleteStartFiles() const
{
    // Removal results are ignored, so missing files are not an error.
    QFile::remove(quitIni());
    QFile::remove(devIni());
    QFile::remove(devBdeIni());
}

} // namespace mirvale::linkserver
