/*
 * Keeps each patient as a Patient_Table row plus a directory below ECGData named by its case ID,
 * and keeps the two in step. create inserts the row inside a transaction and makes the directory
 * before committing. remove first renames the directory aside, deletes the patient's
 * CureInfo_Table rows and row in one transaction, then deletes the moved tree or renames it back.
 * update touches only the editable fields. refillRecordList rebuilds CureInfo_tmp with display
 * columns for one patient, and resetDataDirectory replaces ECGData while the database is closed.
 */
#include "patients/patientstore.h"

#include "common/fileutil.h"
#include "records/recordqueries.h"
#include "records/recordunits.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirvale {

namespace {

const QString kIndexno = QStringLiteral("Indexno");

QVariant nullable(const QString &text)
{
    // Empty texts are stored as NULL rather than as empty strings.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant nullable(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// The fields that both a new and an edited patient take from the editor.
Row editableFields(const PatientValues &v)
{
    // CaseID, Name and Indexno are left out: create adds them, and update leaves them as stored.
    return {{QStringLiteral("Sex"), v.sex},
            {QStringLiteral("SexN"), nullable(v.sexN)},
            {QStringLiteral("Age"), nullable(v.age)},
            {QStringLiteral("Blood"), nullable(v.blood)},
            {QStringLiteral("Phone"), nullable(v.phone)},
            {QStringLiteral("Height"), nullable(v.height)},
            {QStringLiteral("Weight"), nullable(v.weight)},
            {QStringLiteral("Memo"), nullable(v.memo)}};
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Renames with the operating system's own error text on failure.
bool renamePath(const QString &from, const QString &to, QString *error)
{
    // errno is read right after the failing call, before any other call can change it.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = nativePath(from) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// A free name beside `path` to move it to before it is removed. It holds lower-case letters,
// which an upper-cased case ID never does, so it cannot be taken for a patient's directory.
QString asideName(const QString &path)
{
    QString candidate = path + QStringLiteral(".deleting");
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is tested too.
    // For "AB12" the candidates run "AB12.deleting", "AB12.deleting1", "AB12.deleting2" and so on.
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = path + QStringLiteral(".deleting") + QString::number(n);
    return candidate;
}

} // namespace

int PatientStore::nextIndexNo()
{
    const QVariant max = m_db.scalar(QStringLiteral("select Max(Indexno) from Patient_Table"));
    // On an empty table Max is NULL and the first patient gets 1; otherwise the highest number
    // plus one, so a gap left by a removed patient is not reused.
    return (max.isNull() ? 0 : max.toInt()) + 1;
}

std::optional<int> PatientStore::count()
{
    const Expected<int> n = patientCount(m_db);
    // A failed count and a missing value are both reported as nullopt.
    return n ? std::optional<int>(*n) : std::nullopt;
}

Expected<QList<Row>> PatientStore::all()
{
    return m_db.fetch(QStringLiteral("select * from Patient_Table order By Indexno ASC"));
}

std::optional<Row> PatientStore::byIndexNo(int indexNo)
{
    return m_db.findByKey(schema::patientTable(), kIndexno, {indexNo});
}

std::optional<Row> PatientStore::byCaseId(const QString &caseId)
{
    // As typed (the index ignores the case of ASCII letters only), else in the form a new
    // patient's ID is stored in: "josé" finds JOSÉ.
    if (auto row = m_db.findByKey(schema::patientTable(), QStringLiteral("CaseID"), {caseId.trimmed()}))
        return row;
    const QString normalized = normalizedCaseId(caseId);
    // The second lookup is skipped when upper-casing changes nothing.
    if (normalized == caseId.trimmed())
        return std::nullopt;
    return m_db.findByKey(schema::patientTable(), QStringLiteral("CaseID"), {normalized});
}

QString PatientStore::directoryOf(const QString &caseId) const
{
    // An empty result means there is no usable directory: create refuses the ID, and remove
    // deletes no directory.
    if (checkCaseId(caseId) != CaseIdCheck::Ok)
        return QString();
    const QString path = m_dir.patientDir(caseId);
    // Belt and braces: the directory is a direct child of ECGData.
    if (QFileInfo(QDir::cleanPath(path)).absolutePath() != QDir::cleanPath(m_dir.ecgData()))
        return QString();
    return path;
}

PatientStore::Result PatientStore::create(const PatientValues &values, int indexNo)
{
    Result r;
    const QString dir = directoryOf(values.caseId);
    if (dir.isEmpty()) {
        r.status = Status::InvalidId;
        return r;
    }
    Transaction tx(m_db);
    if (!tx.isActive()) {
        r.status = Status::DatabaseFailed;
        r.error = m_db.lastError();
        return r;
    }
    // The duplicate check runs inside the transaction, before the insert.
    if (byCaseId(values.caseId)) {
        r.status = Status::IdExists;
        return r;
    }
    // A requested number is used only when it is positive and free: with the highest at 41, a
    // request for 0 or for a number already taken gets 42.
    r.indexNo = indexNo > 0 && !byIndexNo(indexNo) ? indexNo : nextIndexNo();
    Row row = editableFields(values);
    row.insert(kIndexno, r.indexNo);
    row.insert(QStringLiteral("CaseID"), values.caseId);
    row.insert(QStringLiteral("Name"), values.name);
    if (!m_db.insert(schema::patientTable(), row)) {
        r.status = Status::DatabaseFailed;
        r.error = m_db.lastError();
        return r;
    }
    // Remembered so that only a directory made here is removed again; an existing one is reused
    // and kept.
    const bool existed = QFileInfo(dir).isDir();
    if (!existed && !QDir().mkpath(dir)) {
        r.status = Status::DirectoryFailed;
        r.error = QStringLiteral("Create ") + nativePath(dir) + QStringLiteral(" fail!");
        return r; // the transaction rolls the row back
    }
    if (!tx.commit()) {
        // After a failed commit the directory made here is removed again; rmdir removes only an
        // empty directory.
        if (!existed)
            QDir().rmdir(dir);
        r.status = Status::DatabaseFailed;
        r.error = m_db.lastError();
    }
    return r;
}

PatientStore::Result PatientStore::update(int indexNo, const PatientValues &values)
{
    Result r;
    r.indexNo = indexNo;
    // A missing row gives NotFound without writing; the update itself runs without a transaction.
    if (!byIndexNo(indexNo)) {
        r.status = Status::NotFound;
        return r;
    }
    if (!m_db.update(schema::patientTable(), editableFields(values), {{kIndexno, indexNo}})) {
        r.status = Status::DatabaseFailed;
        r.error = m_db.lastError();
    }
    return r;
}

PatientStore::Result PatientStore::remove(int indexNo)
{
    Result r;
    r.indexNo = indexNo;
    const std::optional<Row> row = byIndexNo(indexNo);
    if (!row) {
        r.status = Status::NotFound;
        return r;
    }
    // A stored ID that cannot name a directory (older data) has no directory to delete.
    const QString dir = directoryOf(row->value(QStringLiteral("CaseID")).toString());
    QString aside;
    // A dangling symbolic link also counts as an entry to move.
    if (!dir.isEmpty() && (QFileInfo::exists(dir) || QFileInfo(dir).isSymLink())) {
        aside = asideName(dir);
        // The rename comes before any database change, so on failure both the row and the
        // directory stay as they were.
        if (!renamePath(dir, aside, &r.error)) {
            r.status = Status::DirectoryFailed;
            return r;
        }
    }
    const QVariantMap key{{QStringLiteral("In_no"), indexNo}};
    Transaction tx(m_db);
    // The && chain stops at the first failure; the records go before the patient row, both in one
    // transaction.
    const bool deleted =
        tx.isActive() && m_db.exec(QStringLiteral("delete from CureInfo_Table where IndexNo=:In_no"), key) &&
        m_db.exec(QStringLiteral("delete from Patient_Table where IndexNo=:In_no"), key) && tx.commit();
    if (!deleted) {
        r.status = Status::DatabaseFailed;
        r.error = m_db.lastError();
        if (!aside.isEmpty())
            renamePath(aside, dir, nullptr);
        return r;
    }
    // After the commit a tree that cannot be deleted is only a warning; the status is not changed
    // and the patient stays deleted.
    if (!aside.isEmpty() && !removeTree(aside))
        r.warning = QStringLiteral("Cannot delete ") + nativePath(aside);
    return r;
}

bool PatientStore::resetDataDirectory(DataModule &data, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    Database &db = data.db();
    const Expected<int> patients = patientCount(db);
    const Expected<int> records = recordCount(db);
    // A failed count is treated like a database that still holds data: the directory is kept.
    if (!patients || !records || *patients != 0 || *records != 0)
        return fail(QStringLiteral("The data directory is kept: the database still holds patients or records."));

    const QString ecgData = data.dir().ecgData();
    // The database is closed before ECGData is renamed, and each failure path below opens it
    // again.
    data.close();
    QString reason;
    QString aside;
    if (QFileInfo::exists(ecgData)) {
        aside = asideName(ecgData);
        if (!renamePath(ecgData, aside, &reason)) {
            data.openDatabase(nullptr);
            return fail(reason);
        }
    }
    if (!ensureDirectory(ecgData)) {
        reason = QStringLiteral("Create ") + nativePath(ecgData) + QStringLiteral(" fail!");
    } else if (data.openDatabase(&reason) == DataModule::Status::Ok) {
        // A moved-aside tree that cannot be deleted still counts as success, with the text left in
        // *error.
        if (!aside.isEmpty() && !removeTree(aside) && error)
            *error = QStringLiteral("Cannot delete ") + nativePath(aside);
        return true;
    }
    // Put the old directory back as it was.
    data.close();
    // The new ECGData is removed before the old one is renamed back into its place.
    removeTree(ecgData);
    if (!aside.isEmpty())
        renamePath(aside, ecgData, nullptr);
    data.openDatabase(nullptr);
    return fail(reason);
}

int PatientStore::refillRecordList(int indexNo, const LanguagePack &lang)
{
    Transaction tx(m_db);
    // CureInfo_tmp is emptied inside the transaction, and each -1 return leaves before the commit.
    if (!tx.isActive() || !m_db.exec(QStringLiteral("Delete from CureInfo_tmp")))
        return -1;
    const Expected<QList<Row>> records =
        m_db.fetchWithPrefix(schema::cureInfoTable(), QStringLiteral("IndexCure"), {indexNo});
    if (!records)
        return -1;
    for (const Row &src : *records) {
        Row row;
        // These nine columns are copied unchanged; the others are derived below.
        for (const char *name : {"CureNo", "IndexNo", "StarTime", "Mode", "JH_reNo", "TFileName", "DeviceType",
                                 "VersionType", "FilterMode"})
            row.insert(QLatin1String(name), src.value(QLatin1String(name)));
        const int deviceType = src.value(QStringLiteral("DeviceType")).toInt();
        const int mode = src.value(QStringLiteral("Mode")).toInt();
        const bool typeD = isTypeD(deviceType);
        const bool typeB = isTypeB(deviceType);
        // CLTime holds pageCountOfSeconds of the stored seconds rather than the seconds
        // themselves.
        row.insert(QStringLiteral("CLTime"), pageCountOfSeconds(src.value(QStringLiteral("CLTime")).toInt()));
        const int recordType = src.value(QStringLiteral("RecordType")).toInt();
        // RecordType 0 is shown as NULL.
        row.insert(QStringLiteral("RecordType"), recordType == 0 ? QVariant() : QVariant(recordType));
        // The mode name is given only for a nonzero mode on a type D or type B device, and the
        // family letter only for those two types.
        row.insert(QStringLiteral("ModeName"),
                   mode != 0 && (typeD || typeB) ? nullable(lang.modeName(deviceType, mode)) : QVariant());
        row.insert(QStringLiteral("DeviceTypeN"),
                   typeD || typeB ? QVariant(QLatin1String(familyLetter(deviceType))) : QVariant());
        const int filterMode = src.value(QStringLiteral("FilterMode")).toInt();
        row.insert(QStringLiteral("FilterModeN"),
                   typeB && (filterMode == 0 || filterMode == 1)
                       ? nullable(lang.numbered(QStringLiteral("filterName"), filterMode))
                       : QVariant());
        const int spo2 = src.value(QStringLiteral("Spo2Idx")).toInt();
        row.insert(QStringLiteral("Spo2Idx"), spo2 >= 1 ? QVariant(spo2) : QVariant());
        // Only mode 1 rows get Hr and JH_re, and JH_re gets its text only for results 0 to 16.
        if (mode == 1) {
            row.insert(QStringLiteral("Hr"), src.value(QStringLiteral("Hr")));
            const int result = src.value(QStringLiteral("JH_reNo")).toInt();
            row.insert(QStringLiteral("JH_re"), result >= 0 && result <= 16
                                                    ? nullable(lang.numbered(QStringLiteral("Vpc_Type_30sAll"), result))
                                                    : QVariant());
        }
        if (!m_db.insert(schema::cureInfoTmp(), row))
            return -1;
    }
    // The number of records copied once committed, otherwise -1.
    return tx.commit() ? static_cast<int>(records->size()) : -1;
}

} // namespace mirvale
