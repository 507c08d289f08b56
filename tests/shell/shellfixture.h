/*
 * Gives each test a fresh program directory under a temporary folder and an AppContext built on
 * it. start() must run first: it creates ctx, so setDateFormat, addPatient and addRecord may only
 * be called after it has returned true. addPatient and addRecord each insert one row through
 * ctx->db() and return what the insert returns. start reads the date formats into ctx->dates once,
 * so a format written later by setDateFormat is not in ctx->dates from that call.
 */
#pragma once

// A program directory of its own for each test: copies of the shipped language files in lan/,
// para.ini choosing the language, the data module started on a real SQLite file, and patients
// and records written through the data layer.
#include "common/fileutil.h"
#include "common/inifile.h"
#include "records/appcontext.h"
#include "store/schema.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace mirvale::test {

// Each field goes to the patient column of the same name in addPatient; age, height and weight are
// QVariant so a test can pass either a number or an empty value.
struct PatientRow
{
    int indexNo = 0;
    QString caseId;
    QString name;
    int sex = 0;
    QString sexN;
    QVariant age;
    QString blood;
    QString phone;
    QVariant height;
    QVariant weight;
    QString memo;
};

// The defaults let a test set only start and indexNo; an empty fileName makes addRecord build one
// from start and cureNo.
struct RecordRow
{
    int cureNo = 1;
    int indexNo = 0;
    QDateTime start;
    int clTimeS = 30;
    int mode = 1;
    int deviceType = 13;
    int filterMode = 0;
    int jhReNo = 0;
    int hr = 70;
    int spo2 = 0;
    int recordType = 0;
    QString version = QStringLiteral("2.21");
    QString fileName;
};

// Sets only the six given fields and keeps the struct defaults for the rest; deviceType defaults
// to the same 13 as the struct.
inline RecordRow recordRow(int cureNo, int indexNo, const QDateTime &start, int clTimeS, int mode, int deviceType = 13)
{
    RecordRow r;
    r.cureNo = cureNo;
    r.indexNo = indexNo;
    r.start = start;
    r.clTimeS = clTimeS;
    r.mode = mode;
    r.deviceType = deviceType;
    return r;
}

struct ShellFixture
{
    // Declared before ctx, so ctx is destroyed first and the directory it points into still exists
    // while it goes down.
    QTemporaryDir home;
    std::unique_ptr<AppContext> ctx;

    // Language files and para.ini (lan = language), then the data module. False on any failure.
    bool start(int language)
    {
        // QTemporaryDir can fail to create its folder, and then nothing below may run.
        if (!home.isValid())
            return false;
        // ctx stays null until here, so any other member called before start dereferences a null
        // pointer.
        ctx = std::make_unique<AppContext>(ProgramDir(home.path()));
        if (!ensureDirectory(ctx->dir.lan()))
            return false;
        // QFile::copy does not overwrite an existing file, so a second start on the same fixture
        // fails here.
        for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"}) {
            const QString target = ctx->dir.lanFile(QLatin1String(name));
            if (!QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(name), target))
                return false;
            // Makes each copy owner-writable whatever the source's permissions were, so
            // setDateFormat can write into it.
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
        // para.ini must hold the language before lang.load reads the directory; the || stops at
        // the first failure, so the language is not loaded if the write fails.
        if (!IniFile::writeInt(ctx->dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), language) ||
            !ctx->lang.load(ctx->dir))
            return false;
        // The error text is only collected; the result depends on the status alone.
        QString error;
        if (ctx->data->startUp(&error) != DataModule::Status::Ok)
            return false;
        // Set only after startUp returned Ok; on any earlier return it keeps its old value.
        ctx->databaseReady = true;
        // The current formats are passed in and replaced by what the loaded language gives back.
        ctx->dates = ctx->lang.loadDateFormats(ctx->dates);
        return true;
    }

    // Stores a date format in a language file of the program directory.
    bool setDateFormat(const QString &languageFile, const QString &format, int index)
    {
        // languageFile is a file name inside lan/, such as "English.ini".
        const QString path = ctx->dir.lanFile(languageFile);
        // The && skips FormatDateI when writing FormatDate fails, so the file may end up with only
        // one of the two keys changed.
        return IniFile::write(path, QStringLiteral("parameter"), QStringLiteral("FormatDate"), format) &&
               IniFile::writeInt(path, QStringLiteral("parameter"), QStringLiteral("FormatDateI"), index);
    }

    bool addPatient(const PatientRow &p)
    {
        return ctx->db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), p.indexNo},
                                                         {QStringLiteral("CaseID"), p.caseId},
                                                         {QStringLiteral("Name"), p.name},
                                                         {QStringLiteral("Sex"), p.sex},
                                                         {QStringLiteral("SexN"), p.sexN},
                                                         {QStringLiteral("Age"), p.age},
                                                         {QStringLiteral("Blood"), p.blood},
                                                         {QStringLiteral("Phone"), p.phone},
                                                         {QStringLiteral("Height"), p.height},
                                                         {QStringLiteral("Weight"), p.weight},
                                                         {QStringLiteral("Memo"), p.memo}});
    }

    bool addRecord(const RecordRow &r)
    {
        // With no name given, cureNo 3 gives the eight digits of the start date, a dash, then "3".
        const QString file = r.fileName.isEmpty()
                                 ? r.start.toString(QStringLiteral("yyyyMMdd-")) + QString::number(r.cureNo)
                                 : r.fileName;
        // ModeName, JH_re and Memo are always stored empty, and spo2 goes to the Spo2Idx column.
        return ctx->db().insert(schema::cureInfoTable(), {{QStringLiteral("CureNo"), r.cureNo},
                                                          {QStringLiteral("IndexNo"), r.indexNo},
                                                          {QStringLiteral("StarTime"), r.start},
                                                          {QStringLiteral("CLTime"), r.clTimeS},
                                                          {QStringLiteral("Mode"), r.mode},
                                                          {QStringLiteral("ModeName"), QString()},
                                                          {QStringLiteral("JH_reNo"), r.jhReNo},
                                                          {QStringLiteral("JH_re"), QString()},
                                                          {QStringLiteral("Hr"), r.hr},
                                                          {QStringLiteral("TFileName"), file},
                                                          {QStringLiteral("DeviceType"), r.deviceType},
                                                          {QStringLiteral("VersionType"), r.version},
                                                          {QStringLiteral("Spo2Idx"), r.spo2},
                                                          {QStringLiteral("Memo"), QString()},
                                                          {QStringLiteral("FilterMode"), r.filterMode},
                                                          {QStringLiteral("RecordType"), r.recordType}});
    }
};

// A text written with "/" and ":" as the separators, in the system's separators.
inline QString withSystemSeparators(QString text)
{
    // Every "/" and ":" in the text is replaced, so "01/02 10:30" becomes the date and time
    // separators of the system in those places.
    text.replace(QLatin1Char('/'), systemDateSeparator());
    text.replace(QLatin1Char(':'), systemTimeSeparator());
    return text;
}

} // namespace mirvale::test
