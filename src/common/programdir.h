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
    // environment variable MIRVALE_HOME, else the directory of the running executable.
    static ProgramDir resolve(const QStringList &arguments, const QString &executableDir);
    // Removes "--home DIR" (or "--home=DIR") from the arguments.
    static QStringList withoutHomeOption(const QStringList &arguments);

    QString root() const { return m_root; }
    QString path(const QString &relative) const;

    QString lan() const { return path(QStringLiteral("lan")); }
    QString temp() const { return path(QStringLiteral("Temp")); }
    QString ecgData() const { return path(QStringLiteral("ECGData")); }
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
};

} // namespace mirvale
