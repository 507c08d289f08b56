/*
 * Runs the archive commands of the main window: each asks the user through Messages with texts
 * from the language pack, then opens a RecordRegistry on the data module's database and program
 * directory for that one command and reports the outcome. Deletions return counts for the calling
 * window to refresh by; backup and restore hand the work to backupRecords and restoreFiles and
 * show their counts in an information box. The wait cursor covers only the work, never the
 * questions or the result boxes.
 */
#include "archive/ui/archivecommands.h"

#include "archive/backup.h"
#include "common/waitcursor.h"
#include "records/recordregistry.h"
#include "settings/languagepack.h"
#include "settings/ui/messages.h"
#include "store/datamodule.h"

#include <QDir>

namespace mirvale {

ArchiveCommands::ArchiveCommands(DataModule &data, const ProgramDir &dir, const LanguagePack &lang)
    : m_data(data), m_dir(dir), m_lang(lang)
{}

bool ArchiveCommands::deleteTreeRecord(QWidget *parent, const Patient &patient, int cureNo)
{
    // On No nothing is opened and false is returned, the same result as a deletion that removed no
    // row.
    if (!Messages::question(parent, m_lang.text(QStringLiteral("delRecWarn1")), m_lang.text(QStringLiteral("sysWarn"))))
        return false;
    RecordRegistry registry(m_data.db(), m_dir);
    // deleteRecord returns the rows removed; any count above 0 is success.
    return registry.deleteRecord(patient.indexNo, cureNo, patient.caseId) > 0;
}

int ArchiveCommands::deleteListRecords(QWidget *parent, const Patient &patient, const QList<int> &cureNos,
                                       bool *confirmed)
{
    // Reset first so it is false on every early return, letting the caller tell a No from a
    // confirmed deletion that removed nothing.
    if (confirmed)
        *confirmed = false;
    if (cureNos.isEmpty()) {
        Messages::information(parent, m_lang.text(QStringLiteral("SelRec")), m_lang.text(QStringLiteral("sysInfo")));
        return 0;
    }
    // For three keys the question reads "<delRecWarn> ( 3 )".
    const QString question = m_lang.text(QStringLiteral("delRecWarn")) + QStringLiteral(" ( ") +
                             QString::number(cureNos.size()) + QStringLiteral(" )");
    if (!Messages::question(parent, question, m_lang.text(QStringLiteral("sysWarn"))))
        return 0;
    if (confirmed)
        *confirmed = true;
    WaitCursor wait;
    RecordRegistry registry(m_data.db(), m_dir);
    int deleted = 0;
    for (const int cureNo : cureNos)
        deleted += registry.deleteRecord(patient.indexNo, cureNo, patient.caseId);
    return deleted;
}

void ArchiveCommands::backup(QWidget *parent, const Patient &patient, const QList<int> &cureNos,
                             const QString &backupDir)
{
    if (cureNos.isEmpty()) {
        Messages::information(parent, m_lang.text(QStringLiteral("SelRec")), m_lang.text(QStringLiteral("sysInfo")));
        return;
    }
    const QString question = m_lang.text(QStringLiteral("bakRecWarn")) + QStringLiteral(" ( ") +
                             QString::number(cureNos.size()) + QStringLiteral(" )");
    if (!Messages::question(parent, question, m_lang.text(QStringLiteral("sysWarn"))))
        return;
    BackupCounts counts;
    {
        WaitCursor wait;
        RecordRegistry registry(m_data.db(), m_dir);
        counts = backupRecords(registry, patient.indexNo, patient.caseId, cureNos, backupDir);
        // The directory is saved only when at least one copy succeeded; when every record was
        // skipped or failed the saved directory stays as it was.
        if (counts.copied > 0)
            m_data.saveBackupDir(backupDir);
    }
    Messages::information(parent, backupResultText(counts, m_lang), m_lang.text(QStringLiteral("sysInfo")));
}

int ArchiveCommands::restore(QWidget *parent, const Patient &patient, const QStringList &names,
                             const QString &backupDir, const std::function<void(const QString &)> &showName)
{
    if (names.isEmpty()) {
        Messages::information(parent, m_lang.text(QStringLiteral("SelFile")), m_lang.text(QStringLiteral("sysWarn")));
        return 0;
    }
    if (!Messages::question(parent, restoreQuestionText(names, m_lang), m_lang.text(QStringLiteral("sysWarn"))))
        return 0;
    RestoreCounts counts;
    {
        WaitCursor wait;
        QStringList paths;
        // Names are relative to backupDir; restoreFiles expects full paths.
        for (const QString &name : names)
            paths << QDir(backupDir).filePath(name);
        RecordRegistry registry(m_data.db(), m_dir);
        counts = restoreFiles(registry, m_lang, patient.indexNo, patient.caseId, paths, showName);
    }
    Messages::information(parent, restoreResultText(counts, m_lang), m_lang.text(QStringLiteral("sysInfo")));
    // Only restored files count; records the patient already had are left out.
    return counts.restored;
}

} // namespace mirvale
