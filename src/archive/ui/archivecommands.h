#pragma once

#include "common/programdir.h"
#include "records/patientref.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace mirvale {

class Database;
class DataModule;
class LanguagePack;

// The record-archive commands of the main window with their questions and result boxes:
// deleting records (from the tree or from the record list), backing them up and restoring
// backup files. The windows call these and then refresh themselves.
class ArchiveCommands
{
public:
    using Patient = PatientRef;

    ArchiveCommands(DataModule &data, const ProgramDir &dir, const LanguagePack &lang);

    // The record of a tree node: asks delRecWarn1, deletes the file and the row. True when deleted.
    bool deleteTreeRecord(QWidget *parent, const Patient &patient, int cureNo);
    // Records of the list (ticked or highlighted): SelRec when there are none, the delRecWarn
    // question with the count, then every row of each key with its file. Returns the rows deleted
    // (0 when nothing was asked for or the user said No).
    int deleteListRecords(QWidget *parent, const Patient &patient, const QList<int> &cureNos,
                          bool *confirmed = nullptr);
    // Backs the records up into backupDir; saves the directory when something was copied.
    void backup(QWidget *parent, const Patient &patient, const QList<int> &cureNos, const QString &backupDir);
    // Restores backup files (names in backupDir) under the patient. Returns the number restored.
    int restore(QWidget *parent, const Patient &patient, const QStringList &names, const QString &backupDir,
                const std::function<void(const QString &)> &showName = {});

private:
    DataModule &m_data;
    ProgramDir m_dir;
    const LanguagePack &m_lang;
};

} // namespace mirvale
