#pragma once

#include "common/linkcontract.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace mirvale::linkserver {

inline constexpr int kMaxNameFilters = 21;
inline constexpr int kMaxExcludedAddresses = 101;
inline constexpr int kMaxScanList = 101;
inline constexpr int kMaxAdapterList = 51;
// Longest value taken from BTD.ini for a name filter, the PIN or the title; longer values are
// cut, so that a damaged file cannot make the window or the log unreadable.
inline constexpr int kMaxSettingLength = 64;

inline const QString kDefaultTitle = linkcontract::kServerTitle;
inline const QString kDefaultNameFilter = QStringLiteral("lorimex wireless");
// The PIN the recorders accept; used when BTD.ini is missing. tethra.ini, section Defaults,
// key Prpass replaces it without a rebuild.
inline const QString kBuiltInPin = QStringLiteral("1234");

// A device as listed in BTScanDev.ini and BTbdeDev.ini.
struct ListedDevice
{
    QString address;
    QString name;
    bool operator==(const ListedDevice &o) const { return address == o.address && name == o.name; }
};

// What BTD.ini says (or the built-in values when it is missing).
struct LinkSettings
{
    QStringList nameFilters{kDefaultNameFilter};
    QString currentName = kDefaultNameFilter;
    QString pairingPin = kBuiltInPin;
    QString appName = kDefaultTitle;
    int appNum = 0;
    int sppMode = 0;
    // Lines for the log about values that were refused or cut.
    QStringList notes;

    // AppName, followed by "_" and AppNum when AppNum > 0.
    QString title() const;
};

// The link files in Tethra's program directory (Mirvale's lan directory).
class LinkFiles
{
public:
    explicit LinkFiles(const QString &root);

    QString root() const { return m_root; }
    QString path(const QString &name) const;
    QString tempDir() const { return path(QStringLiteral("temp")); }
    QString devIni() const { return path(linkcontract::kDevIni); }
    QString devBdeIni() const { return path(QStringLiteral("devBDE.ini")); }
    QString btAddrIni() const { return path(QStringLiteral("BTaddr.ini")); }
    QString scanListIni() const { return path(QStringLiteral("BTScanDev.ini")); }
    QString adapterListIni() const { return path(QStringLiteral("BTbdeDev.ini")); }
    QString settingsIni() const { return path(linkcontract::kSettingsIni); }
    QString excludedIni() const { return path(QStringLiteral("BTaddrErr.ini")); }
    QString quitIni() const { return path(linkcontract::kQuitIni); }
    QString defaultsIni() const { return path(QStringLiteral("tethra.ini")); }

    // The settings; built-in values when BTD.ini is missing.
    LinkSettings loadSettings() const;
    // The title alone, as the program needs it before anything else exists.
    QString title() const { return loadSettings().title(); }
    // ADDR_ERR0, ADDR_ERR1, ... up to the first empty or missing value, at most 101.
    QStringList loadExcludedAddresses() const;
    // close_flag of BTD_quit.ini; false when the file or key is missing.
    bool quitRequested() const;

    // BTScanDev.ini: section Scan, scan_cnt and DevName<n>/Address<n>.
    bool writeScanList(const QList<ListedDevice> &list, QString *error = nullptr) const;
    // BTbdeDev.ini: section BDE, BDE_cnt and DevName<n>/Address<n>.
    bool writeAdapterList(const QList<ListedDevice> &list, QString *error = nullptr) const;
    // dev.ini (when writeDevIni) and BTaddr.ini, section System.
    bool publishStandard(const QString &name, const QString &port, const QString &address,
                         QString *error = nullptr) const;
    // dev.ini (when writeDevIni) and devBDE.ini, section System.
    bool publishAdapter(const QString &name, const QString &port, const QString &address, bool writeDevIni,
                        QString *error = nullptr) const;

    // The files Tethra deletes at its start and at its end.
    void deleteStartFiles() const;

private:
    bool writeList(const QString &file, const QString &section, const QString &countKey,
                   const QList<ListedDevice> &list, QString *error) const;
    bool writeSystem(const QString &file, const QList<QPair<QString, QString>> &values, QString *error) const;

    QString m_root;
};

} // namespace mirvale::linkserver
