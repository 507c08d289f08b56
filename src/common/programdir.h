#pragma once

#include <QString>
#include <QStringList>

namespace mirvale {

// The program directory and every working path built from it.
class ProgramDir
{
public:
    ProgramDir() = default;
    explicit ProgramDir(const QString &root);

    // The program directory for this run: "--home DIR" among the arguments, else the
    // environment variable MIRVALE_HOME, else the directory of the running executable; for an
    // installed program (see isInstalled) the per-user data directory instead, laid out from
    // the installation first (seedFromInstallation).
    static ProgramDir resolve(const QStringList &arguments, const QString &executableDir);
    // An installed program keeps its working files elsewhere: its directory holds the marker
    // file "mirvale.installed" (laid down by the package) or cannot be written.
    static bool isInstalled(const QString &executableDir);
    // The per-user data directory: mirvale in the user's data location (XDG_DATA_HOME).
    static QString userDataRoot();
    // Lays down in `userDir` what a program directory needs from the installation: the
    // programs (link server, updater), the language files and the manuals, each copied when
    // missing or older than the installed one; the settings files para.ini and BTD.ini only
    // when missing, so the user's choices stay. False with the reason when a copy failed.
    static bool seedFromInstallation(const QString &installDir, const ProgramDir &userDir, QString *error = nullptr);
    // Removes "--home DIR" (or "--home=DIR") from the arguments.
    static QStringList withoutHomeOption(const QStringList &arguments);

    QString root() const { return m_root; }
    QString path(const QString &relative) const;

    QString lan() const { return path(QStringLiteral("lan")); }
    QString temp() const { return path(QStringLiteral("Temp")); }
    // The patients' record directories: ECGData, or the record store directory of a clinic
    // archive that every workstation mounts.
    QString ecgData() const { return m_recordStore.isEmpty() ? path(QStringLiteral("ECGData")) : m_recordStore; }
    void setRecordStore(const QString &dir) { m_recordStore = dir; }
    QString tmpda() const { return path(QStringLiteral("Tmpda")); }
    QString pic() const { return path(QStringLiteral("PIC")); }
    QString tempEsk() const { return path(QStringLiteral("tempESK")); }
    QString database() const { return path(QStringLiteral("ECGData/Info.abs")); }
    QString paraIni() const { return path(QStringLiteral("lan/para.ini")); }
    QString backupIni() const { return path(QStringLiteral("devBk.ini")); }
    QString lanFile(const QString &name) const { return path(QStringLiteral("lan/") + name); }
    QString patientDir(const QString &caseId) const;

private:
    QString m_root;
    QString m_recordStore;
};

} // namespace mirvale
