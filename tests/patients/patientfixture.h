/*
 * Sets up patient tests on a throwaway program directory. installLanguages copies the three
 * language files into lan/ and picks a language in para.ini, and Fixture::start builds an
 * AppContext on a QTemporaryDir, loads the texts and starts the data module. start must return
 * true before any other Fixture member is used, since they all go through ctx. After that, add
 * sends input through validatePatient and then PatientStore::create, while addRecord writes
 * CureInfo_Table rows straight into the database with no rules at all. readAll gives the bytes of
 * a file, or an empty array.
 */
#pragma once

// A program directory of its own for each test: the shipped language files in lan/, the data
// module started (a real SQLite file in ECGData), English texts.
#include "common/fileutil.h"
#include "common/inifile.h"
#include "patients/patientstore.h"
#include "records/appcontext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace mirvale::test {

// Language 2 is the default. In the manual test's table, 2 goes with English.ini, so the English
// messages that the tests compare against are the ones in force.
inline bool installLanguages(const ProgramDir &dir, int language = 2)
{
    // The copies below would fail if lan/ did not exist yet.
    if (!ensureDirectory(dir.lan()))
        return false;
    for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"}) {
        const QString target = dir.lanFile(QLatin1String(name));
        // QFile::copy does not overwrite an existing file, so the old copy is removed first. This
        // lets a directory be set up again with fresh files.
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(name), target))
            return false;
        // The copies are made readable and writable by the owner, so that tests which later change
        // a language file or para.ini can write to them.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The language in force is stored in para.ini under [parameter] lan. The result is false if
    // that write fails, even when all three copies worked.
    return IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), language);
}

// ctx is declared after home, so it is destroyed first. The context and database are therefore
// gone before the temporary directory is removed.
struct Fixture
{
    QTemporaryDir home;
    std::unique_ptr<AppContext> ctx;

    // Starts the data module; false on any failure.
    bool start(int language = 2)
    {
        // QTemporaryDir can fail to create its directory. Without this check, every later path
        // would point nowhere.
        if (!home.isValid())
            return false;
        ctx = std::make_unique<AppContext>(ProgramDir(home.path()));
        // The language files must be in place before lang.load reads them. Otherwise the texts
        // that validatePatient and the stores use would be missing.
        if (!installLanguages(ctx->dir, language) || !ctx->lang.load(ctx->dir))
            return false;
        QString error;
        // The startup error text is dropped. The caller only learns true or false.
        if (ctx->data->startUp(&error) != DataModule::Status::Ok)
            return false;
        // This flag is set only after startUp returned Ok.
        ctx->databaseReady = true;
        ctx->dates = ctx->lang.loadDateFormats(ctx->dates);
        return true;
    }

    // A new PatientStore is built on each call from the context's database and program directory.
    // Tests may call store() as often as they like.
    PatientStore store() { return PatientStore(ctx->db(), ctx->dir); }

    // Creates a patient through the rules; returns its Indexno (0 on failure).
    int add(const QString &caseId, const QString &name, const PatientInput &extra = {})
    {
        PatientInput in = extra;
        in.caseId = caseId;
        in.name = name;
        PatientProblem problem;
        const auto values = validatePatient(in, true, ctx->lang, &problem);
        if (!values)
            return 0;
        const PatientStore::Result r = store().create(*values);
        return r.ok() ? r.indexNo : 0;
    }

    // A CureInfo_Table row of the patient.
    bool addRecord(int indexNo, int cureNo, const QString &start, int clTimeS, int mode, int deviceType, int filterMode,
                   int jhReNo, int hr, int spo2, int recordType)
    {
        // No rule checks run here, so tests can store any combination of mode, device type and
        // flags. TFileName is always "f<cureNo>" and VersionType is always "1.2", and
        // recordListConversions expects exactly these values.
        return ctx->db().insert(schema::cureInfoTable(),
                                {{QStringLiteral("CureNo"), cureNo},
                                 {QStringLiteral("IndexNo"), indexNo},
                                 {QStringLiteral("StarTime"), start},
                                 {QStringLiteral("CLTime"), clTimeS},
                                 {QStringLiteral("Mode"), mode},
                                 {QStringLiteral("JH_reNo"), jhReNo},
                                 {QStringLiteral("Hr"), hr},
                                 {QStringLiteral("TFileName"), QStringLiteral("f%1").arg(cureNo)},
                                 {QStringLiteral("DeviceType"), deviceType},
                                 {QStringLiteral("VersionType"), QStringLiteral("1.2")},
                                 {QStringLiteral("Spo2Idx"), spo2},
                                 {QStringLiteral("FilterMode"), filterMode},
                                 {QStringLiteral("RecordType"), recordType}});
    }
};

// A missing file and an empty file both give an empty array, so a caller cannot tell them apart.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace mirvale::test
