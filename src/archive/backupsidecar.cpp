/*
 * Builds, writes, reads and checks the JSON sidecar that keeps a backed-up record row beside its
 * backup file. Writing reads the backup back for its size and first page block, then renders the
 * row together with a SHA-256 of that block and hands the text to writeFileAtomically. Reading
 * opens the sidecar through openRegularFile within a byte cap, and parseBackupSidecar checks the
 * marker text, the version, the size and the digest before a Reader pulls every row value. The
 * first failure anywhere makes the whole sidecar Damaged with one reason, and a sidecar that does
 * not exist gives the default Absent state.
 */
#include "archive/backupsidecar.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "import/pageblock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace mirvale {

namespace {

// Marker compared exactly on reading: a sidecar whose content field differs is refused as not a
// backup record row, so changing this text turns every existing sidecar Damaged.
const QString kContent = QStringLiteral("Mirvale backup record row");
// The read version must equal this number exactly; a newer one is refused just like an older one.
constexpr int kVersion = 1;
// A sidecar holds one row: anything much larger is not one of ours.
constexpr qint64 kMaxSidecarBytes = 64 * 1024;

namespace key {
const QString content = QStringLiteral("content");
const QString version = QStringLiteral("version");
const QString backup = QStringLiteral("backup");
const QString size = QStringLiteral("size");
const QString firstBlock = QStringLiteral("firstBlockSha256");
const QString row = QStringLiteral("row");
} // namespace key

// Lowercase hex, 64 characters; writing and checking share this function, so the stored and the
// recomputed texts compare byte for byte.
QString firstBlockDigest(const QByteArray &firstBlock)
{
    return QString::fromLatin1(QCryptographicHash::hash(firstBlock, QCryptographicHash::Sha256).toHex());
}

// An empty optional becomes an explicit JSON null, which the Reader's optional getters turn back
// into nullopt.
QJsonValue optionalJson(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue optionalJson(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Reads the values of one JSON object; the first value that is missing or of another type
// ends the reading with its reason, and nothing read is used then.
class Reader
{
public:
    // `where` prefixes every reason, so reading "Mode" with where "row" fails as "row.Mode is not
    // a whole number".
    explicit Reader(const QJsonObject &object, const QString &where) : m_object(object), m_where(where) {}

    bool failed() const { return !m_reason.isEmpty(); }
    QString reason() const { return m_reason; }
    // Only the first failure is kept; later getters still return their defaults but leave the
    // reason as it was.
    void fail(const QString &why)
    {
        if (m_reason.isEmpty())
            m_reason = m_where + QLatin1Char('.') + why;
    }

    // A missing or mistyped value gives 0 and records the failure, so a caller must check failed()
    // before trusting any result.
    int integer(const QString &name) { return integerOf(name, m_object.value(name)).value_or(0); }
    // Only an explicit null gives nullopt: a key that is missing reads as undefined, not null, and
    // fails in integerOf.
    std::optional<int> optionalInteger(const QString &name)
    {
        const QJsonValue v = m_object.value(name);
        if (v.isNull())
            return std::nullopt;
        return integerOf(name, v);
    }
    QString string(const QString &name)
    {
        const QJsonValue v = m_object.value(name);
        if (!v.isString()) {
            fail(name + QStringLiteral(" is not a text"));
            return QString();
        }
        return v.toString();
    }
    // As with integers, a missing key is a failure here; only an explicit null is accepted as
    // empty.
    std::optional<QString> optionalString(const QString &name)
    {
        if (m_object.value(name).isNull())
            return std::nullopt;
        return string(name);
    }

private:
    // JSON numbers arrive as doubles and are accepted only if finite, whole and inside int range:
    // 3.5 fails, 2147483648 fails, and the text "3" becomes NaN and fails.
    std::optional<int> integerOf(const QString &name, const QJsonValue &v)
    {
        const double d = v.isDouble() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN();
        if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max()) {
            fail(name + QStringLiteral(" is not a whole number"));
            return std::nullopt;
        }
        return static_cast<int>(d);
    }

    QJsonObject m_object;
    QString m_where;
    QString m_reason;
};

// A Damaged sidecar carries the reason only; its row keeps its default values.
BackupSidecar damaged(const QString &reason)
{
    BackupSidecar s;
    s.state = BackupSidecar::State::Damaged;
    s.reason = reason;
    return s;
}

} // namespace

// "devD_AB-12_20110312_080509_3_S.ESK" gives "devD_AB-12_20110312_080509_3_S.ESK.json".
QString backupSidecarPath(const QString &backupFile)
{
    return backupFile + QStringLiteral(".json");
}

QByteArray backupSidecarJson(const CureRow &row, qint64 backupSize, const QByteArray &firstBlock)
{
    // The size is stored as a JSON number, so it is a double on reading and compares exactly only
    // up to 2^53 bytes.
    QJsonObject backup{{key::size, backupSize}, {key::firstBlock, firstBlockDigest(firstBlock)}};
    QJsonObject values{{QStringLiteral("StarTime"), toDbText(row.StarTime)},
                       {QStringLiteral("CLTime"), row.CLTime},
                       {QStringLiteral("Mode"), row.Mode},
                       {QStringLiteral("ModeName"), row.ModeName},
                       {QStringLiteral("JH_reNo"), row.JH_reNo},
                       {QStringLiteral("JH_re"), row.JH_re},
                       {QStringLiteral("Hr"), row.Hr},
                       {QStringLiteral("DeviceType"), row.DeviceType},
                       {QStringLiteral("VersionType"), optionalJson(row.VersionType)},
                       {QStringLiteral("Spo2Idx"), optionalJson(row.Spo2Idx)},
                       {QStringLiteral("Memo"), row.Memo},
                       {QStringLiteral("FilterMode"), optionalJson(row.FilterMode)},
                       {QStringLiteral("RecordType"), optionalJson(row.RecordType)}};
    // Four top-level keys: the marker, the version, the backup's identity and the row values.
    const QJsonObject root{
        {key::content, kContent}, {key::version, kVersion}, {key::backup, backup}, {key::row, values}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool writeBackupSidecar(const QString &backupFile, const CureRow &row, int blockSize, QString *error)
{
    QFile file(backupFile);
    QString openError;
    if (!openRegularFile(file, &openError)) {
        if (error)
            *error = openError;
        return false;
    }
    // The size is taken from the open file, so the sidecar describes the bytes as they are on disk
    // now.
    const qint64 size = file.size();
    const QByteArray first = file.read(blockSize);
    // A file shorter than a block is read whole: with a block of 512, a 100-byte file must give
    // 100 bytes and a 2000-byte file 512; any other count means the read failed.
    if (first.size() != std::min<qint64>(size, blockSize)) {
        if (error)
            *error = QStringLiteral("%1: cannot be read back: %2")
                         .arg(QDir::toNativeSeparators(backupFile), file.errorString());
        return false;
    }
    // Closed before the sidecar is written, so the backup is no longer held open.
    file.close();
    return writeFileAtomically(backupSidecarPath(backupFile), backupSidecarJson(row, size, first), error);
}

BackupSidecar parseBackupSidecar(const QByteArray &json, qint64 backupSize, const QByteArray &firstBlock)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return damaged(QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    if (!doc.isObject())
        return damaged(QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    if (root.value(key::content).toString() != kContent)
        return damaged(QStringLiteral("not a backup record row"));
    // toInt(-1) turns a missing or non-integral version into -1, which is then reported as an
    // unknown version.
    if (root.value(key::version).toInt(-1) != kVersion)
        return damaged(QStringLiteral("version %1 is not known").arg(root.value(key::version).toVariant().toString()));

    const QJsonObject backup = root.value(key::backup).toObject();
    const QJsonValue size = backup.value(key::size);
    if (!size.isDouble() || static_cast<qint64>(size.toDouble()) != backupSize)
        return damaged(QStringLiteral("made for a backup file of another size"));
    // Ties the sidecar to this file's content: another file of the same size but with a different
    // first block is refused.
    if (backup.value(key::firstBlock).toString() != firstBlockDigest(firstBlock))
        return damaged(QStringLiteral("made for a backup file with another first page"));

    if (!root.value(key::row).isObject())
        return damaged(QStringLiteral("row is missing"));
    Reader r(root.value(key::row).toObject(), key::row);
    CureRow row;
    // Every value is read before any check, so the reason reported is the first failure in this
    // order.
    const QString start = r.string(QStringLiteral("StarTime"));
    row.StarTime = fromDbText(start);
    row.CLTime = r.integer(QStringLiteral("CLTime"));
    row.Mode = r.integer(QStringLiteral("Mode"));
    row.ModeName = r.string(QStringLiteral("ModeName"));
    row.JH_reNo = r.integer(QStringLiteral("JH_reNo"));
    row.JH_re = r.string(QStringLiteral("JH_re"));
    row.Hr = r.integer(QStringLiteral("Hr"));
    row.DeviceType = r.integer(QStringLiteral("DeviceType"));
    row.VersionType = r.optionalString(QStringLiteral("VersionType"));
    row.Spo2Idx = r.optionalInteger(QStringLiteral("Spo2Idx"));
    row.Memo = r.string(QStringLiteral("Memo"));
    row.FilterMode = r.optionalInteger(QStringLiteral("FilterMode"));
    row.RecordType = r.optionalInteger(QStringLiteral("RecordType"));
    // On any failure nothing that was read is returned, only the reason.
    if (r.failed())
        return damaged(r.reason());
    if (!row.StarTime.isValid())
        return damaged(QStringLiteral("row.StarTime is not a date and time"));
    if (row.CLTime < 0)
        return damaged(QStringLiteral("row.CLTime is negative"));
    if (recordFamily(row.DeviceType) == RecordFamily::None)
        return damaged(QStringLiteral("row.DeviceType %1 is no recorder family").arg(row.DeviceType));
    // The mode's block size must be known (not 0) and equal to the first block passed in; a backup
    // shorter than one block therefore never matches.
    if (blockSizeForMode(row.Mode) == 0 || blockSizeForMode(row.Mode) != firstBlock.size())
        return damaged(QStringLiteral("row.Mode %1 does not fit the backup file's page blocks").arg(row.Mode));

    BackupSidecar s;
    s.state = BackupSidecar::State::Valid;
    s.row = row;
    return s;
}

BackupSidecar readBackupSidecar(const QString &backupFile, qint64 backupSize, const QByteArray &firstBlock)
{
    const QString path = backupSidecarPath(backupFile);
    const QFileInfo info(path);
    // QFileInfo::exists follows links, so a dangling symlink counts as present and, failing to
    // open, comes out Damaged rather than Absent.
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file(path);
    QString error;
    if (!openRegularFile(file, &error))
        return damaged(error);
    // Checked before reading; the read below asks for one byte past the cap, so a file that grew
    // after this check still shows as too large.
    if (file.size() > kMaxSidecarBytes)
        return damaged(QStringLiteral("%1 bytes is too large").arg(file.size()));
    const QByteArray json = file.read(kMaxSidecarBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return damaged(file.errorString());
    if (json.size() > kMaxSidecarBytes)
        return damaged(QStringLiteral("too large"));
    return parseBackupSidecar(json, backupSize, firstBlock);
}

} // namespace mirvale
