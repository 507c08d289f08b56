/*
 * Reads and writes a recorder storage's readme.txt record index and finds the storage on disk.
 * parseIndex splits the index into lines and picks the family from the first line: type B indexes
 * give a files-per-directory value and a count line followed by a heading and fixed-format record
 * lines, and anything else is parsed as type D. The result is a StorageIndex whose status records
 * the first fault. scpFilePath maps a file number to ECG_<d>/<n>.scp under the root. The storage
 * finders copy the index into the program's temp directory and accept the first candidate that
 * works. writeTypeBIndex builds a type B index from the files themselves, and its output is meant
 * to be read back by the type B parser.
 */
#include "import/storage.h"

#include "common/fileutil.h"
#include "import/scpfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace mirvale {
namespace {

// These markers are case-sensitive substrings. "ecords:" matches both "Total records:" and "total
// records:", and "ecord:" matches "record:" and "Record:".
const QLatin1String kCountLineAny("ecords:");
const QLatin1String kCountLineTotal("Total records:");
const QLatin1String kMaxFilesMarker("Max SCP File Number in Dir:");
const QLatin1String kVersionMarker("Version:");
const QLatin1String kTypeDCountMarker("ecord:");
const QLatin1String kIndexName("readme.txt");

// Lines of the index; a final line break does not start another line.
QStringList indexLines(const QByteArray &text)
{
    // "a\r\nb\r\n" splits into "a\r", "b\r" and "" and becomes "a" and "b".
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

bool toNumber(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

// Overwrites any earlier status, so the last fault set is the one reported.
void setError(StorageIndex &index, ImportError code, const QString &detail, int lineNumber = 0)
{
    index.status.code = code;
    index.status.detail = detail;
    index.status.lineNumber = lineNumber;
}

// The record count of the count line: the number in the `width` characters after its first
// ":". Sets hasCountLine and declaredCount; false (with IndexBadCount) when it is no number.
bool readCount(const QString &countText, int lineNumber, int width, StorageIndex &index)
{
    // With no colon, indexOf gives -1 and the width is read from the start of the line. For "Total
    // records: 12" with width 6, the text " 12" after the colon gives 12.
    index.hasCountLine = true;
    index.countLineNumber = lineNumber;
    const int colon = static_cast<int>(countText.indexOf(QLatin1Char(':')));
    if (!toNumber(countText.mid(colon + 1, width), &index.declaredCount)) {
        setError(index, ImportError::IndexBadCount, QStringLiteral("record count is not a number: %1").arg(countText),
                 lineNumber);
        return false;
    }
    return true;
}

// Type B record line: "<number> <first>.scp <last>.scp" with any blanks between.
bool parseTypeBRecordLine(const QString &line, int *first, int *last)
{
    // The record number itself is not read; records are numbered by position. For "1       1.scp
    // 30.scp", the text between the first blank and the first '.' gives 1, and after skipping
    // ".scp" the text up to the next '.' gives 30.
    const int p = static_cast<int>(line.indexOf(QLatin1Char(' ')));
    const int q = static_cast<int>(line.indexOf(QLatin1Char('.')));
    if (p < 0 || q < p)
        return false;
    if (!toNumber(line.mid(p, q - p), first))
        return false;
    const QString rest = line.mid(q + 4);
    const int r = static_cast<int>(rest.indexOf(QLatin1Char('.')));
    return r >= 0 && toNumber(rest.left(r), last);
}

// Type D record line: "<number>:<first>-<last>.scp".
bool parseTypeDRecordLine(const QString &line, int *first, int *last)
{
    // For "1:0-29.scp", the text between ':' and '-' gives 0, and the text between '-' and '.'
    // gives 29.
    const int a = static_cast<int>(line.indexOf(QLatin1Char(':')));
    const int b = static_cast<int>(line.indexOf(QLatin1Char('-')));
    const int c = static_cast<int>(line.indexOf(QLatin1Char('.')));
    if (a < 0 || b <= a || c <= b)
        return false;
    return toNumber(line.mid(a + 1, b - a - 1), first) && toNumber(line.mid(b + 1, c - b - 1), last);
}

void parseTypeB(const QStringList &lines, CountLine countLine, StorageIndex &index)
{
    index.family = RecordFamily::TypeB;
    index.filesPerDir = kTypeBDefaultFilesPerDir;
    // With TotalRecordsLine only the capitalised "Total records:" line counts; otherwise either
    // case does.
    const QLatin1String countMarker = countLine == CountLine::TotalRecordsLine ? kCountLineTotal : kCountLineAny;
    int i = 0;
    for (; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.contains(countMarker))
            break;
        if (line.contains(kMaxFilesMarker)) {
            // The number is on the next line. Anything but a positive whole number gives 300:
            // zero or a negative M would leave file numbers without a directory.
            int m = 0;
            const bool numeric = i + 1 < lines.size() && toNumber(lines.at(i + 1), &m);
            index.filesPerDir = numeric && m > 0 ? m : kTypeBDefaultFilesPerDir;
            // Skips the number line so it is not scanned as a marker line.
            ++i;
        }
    }
    // Without a count line, only a TotalRecordsLine parse reports an error; the other parse
    // quietly ends with zero records.
    if (i >= lines.size()) {
        if (countLine == CountLine::TotalRecordsLine)
            setError(index, ImportError::IndexNoRecordLine,
                     QStringLiteral("none of the %1 lines of the index is a \"Total records:\" line").arg(lines.size()));
        return; // no count line: no records
    }
    if (!readCount(lines.at(i), i + 1, 6, index))
        return;
    const int count = index.declaredCount;
    i += 2; // the count line and the column heading
    // The declared count decides how many lines are read; lines after them are ignored.
    for (int r = 0; r < count; ++r, ++i) {
        int first = 0, last = 0;
        if (i >= lines.size() || !parseTypeBRecordLine(lines.at(i), &first, &last)) {
            // A type B index that cannot be read leaves nothing to import.
            setError(index, ImportError::IndexBadRecordLine,
                     QStringLiteral("record %1 of %2 cannot be read: %3")
                         .arg(r + 1)
                         .arg(count)
                         .arg(i < lines.size() ? lines.at(i) : QStringLiteral("(end of file)")),
                     i + 1);
            index.records.clear();
            return;
        }
        index.records.push_back(IndexRecord{r + 1, first, last});
    }
}

void parseTypeD(const QStringList &lines, StorageIndex &index)
{
    index.family = RecordFamily::TypeD;
    index.filesPerDir = kTypeDFilesPerDir;
    // The version stays kDefaultTypeDVersion unless a "Version:" line is found; the first such
    // line wins.
    index.version = QString::fromLatin1(kDefaultTypeDVersion);
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(kVersionMarker);
        if (at >= 0) {
            index.version = line.mid(at + kVersionMarker.size()).trimmed();
            break;
        }
    }
    int i = 0;
    while (i < lines.size() && !lines.at(i).contains(kTypeDCountMarker))
        ++i;
    if (i >= lines.size())
        return; // zero records
    if (!readCount(lines.at(i), i + 1, 5, index))
        return;
    const int count = index.declaredCount;
    ++i;
    // Record lines follow the count line directly, with no heading. On a bad line the records read
    // so far are kept, which usable() accepts for type D.
    for (int r = 0; r < count; ++r, ++i) {
        int first = 0, last = 0;
        if (i >= lines.size() || !parseTypeDRecordLine(lines.at(i), &first, &last)) {
            const int read = static_cast<int>(index.records.size());
            setError(index, ImportError::IndexBadRecordLine,
                     QStringLiteral(" i-1 = %1 , n = %2 , %3 records can not be read. Please contact the provider.")
                         .arg(read)
                         .arg(count)
                         .arg(count - read),
                     i + 1);
            return;
        }
        index.records.push_back(IndexRecord{r + 1, first, last});
    }
}

bool isRemovable(const QStorageInfo &volume)
{
    const QString root = volume.rootPath();
    // Mount points under /media or /run/media count as removable without looking at the device.
    if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")))
        return true;
    const QString device = QString::fromLocal8Bit(volume.device());
    if (!device.startsWith(QLatin1String("/dev/")))
        return false;
    // /sys/class/block/<name> links to the device; a partition's flag is on its disk, one up.
    const QString sysPath =
        QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName()).canonicalFilePath();
    if (sysPath.isEmpty())
        return false;
    // The first readable removable flag decides; the device's own directory is checked before its
    // parent.
    for (const QString &dir : {sysPath, QFileInfo(sysPath).path()}) {
        QFile flag(dir + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

QString withoutTrailingSeparator(const QString &path)
{
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // cleanPath has already dropped most trailing slashes; the size check keeps a bare "/" intact.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

} // namespace

bool StorageIndex::usable() const
{
    // A type D index with a bad record line is still usable for the records read before it.
    return status.ok() || (family == RecordFamily::TypeD && status.code == ImportError::IndexBadRecordLine);
}

StorageIndex parseIndex(const QByteArray &text, CountLine countLine)
{
    StorageIndex index;
    const QStringList lines = indexLines(text);
    index.lineCount = static_cast<int>(lines.size());
    // Type B only when the first line holds the marker; anything else, an empty index included, is
    // parsed as type D.
    if (!lines.isEmpty() && lines.first().contains(QLatin1String(kTypeBMarker)))
        parseTypeB(lines, countLine, index);
    else
        parseTypeD(lines, index);
    return index;
}

StorageIndex readIndexFile(const QString &path, CountLine countLine)
{
    QFile file(path);
    QString error;
    if (!openRegularFile(file, &error)) {
        StorageIndex index;
        index.status.code = ImportError::IndexUnreadable;
        index.status.detail = QStringLiteral("cannot open the record index: %1").arg(error);
        index.status.path = path;
        return index;
    }
    // One byte beyond the limit is enough to tell that an index is too large without reading all
    // of it.
    const QByteArray text = file.read(kMaxIndexBytes + 1);
    if (text.size() > kMaxIndexBytes) {
        StorageIndex index;
        index.status.code = ImportError::IndexUnreadable;
        index.status.detail =
            QStringLiteral("the record index is larger than %1 bytes; no recorder writes such an index").arg(kMaxIndexBytes);
        index.status.path = path;
        return index;
    }
    return parseIndex(text, countLine);
}

ImportStatus checkIndexHasRecords(const StorageIndex &index, const QString &indexPath)
{
    ImportStatus status;
    // Returns an ok status as soon as any record exists. Otherwise the detail says whether the
    // index was empty, had no count line, or declared a count that gave no record.
    if (!index.records.empty())
        return status;
    status.code = ImportError::NoRecords;
    status.path = indexPath;
    const QString marker = index.family == RecordFamily::TypeB ? QStringLiteral("ecords:") : QStringLiteral("ecord:");
    if (index.lineCount == 0) {
        status.detail = QStringLiteral("the record index is empty: no record to import");
    } else if (!index.hasCountLine) {
        status.detail = QStringLiteral("none of the %1 lines of the record index states the record count "
                                       "(a line with \"%2\"): no record to import")
                            .arg(index.lineCount)
                            .arg(marker);
    } else {
        status.lineNumber = index.countLineNumber;
        status.detail = QStringLiteral("the record count is %1: no record to import").arg(index.declaredCount);
    }
    return status;
}

QString scpFilePath(const QString &root, RecordFamily family, int filesPerDir, int fileNumber)
{
    int dir = -1;
    if (family == RecordFamily::TypeB) {
        // Type B numbers start at 1: with 300 files per directory, 300 is in ECG_0 and 301 in
        // ECG_1. Type D numbers start at 0 and are divided by kTypeDFilesPerDir. An empty string
        // means no directory holds the number.
        if (filesPerDir > 0 && fileNumber >= 1 && fileNumber <= kStorageDirCount * filesPerDir)
            dir = (fileNumber - 1) / filesPerDir;
    } else if (fileNumber >= 0 && fileNumber <= kTypeDMaxFileNumber) {
        dir = fileNumber / kTypeDFilesPerDir;
    }
    if (dir < 0)
        return QString();
    return QStringLiteral("%1/ECG_%2/%3.scp").arg(withoutTrailingSeparator(root)).arg(dir).arg(fileNumber);
}

bool isStorageRoot(const QString &dir)
{
    // Every ECG_<d> directory from 0 to kStorageDirCount - 1 must exist.
    for (int d = 0; d < kStorageDirCount; ++d)
        if (!QFileInfo(QStringLiteral("%1/ECG_%2").arg(dir).arg(d)).isDir())
            return false;
    return true;
}

QStringList removableVolumeRoots()
{
    QStringList roots;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &volume : volumes)
        if (volume.isValid() && volume.isReady() && isRemovable(volume))
            roots << volume.rootPath();
    return roots;
}

bool copyIndex(const QString &root, const QString &target)
{
    if (!ensureDirectory(QFileInfo(target).absolutePath()))
        return false;
    // Checks that the target exists after the copy and does not rely on the copy's result alone.
    return copyOverwrite(withoutTrailingSeparator(root) + QLatin1Char('/') + kIndexName, target) &&
           QFileInfo::exists(target);
}

ImportStatus findStorageAmong(const ProgramDir &dir, const QStringList &candidates, QString *root)
{
    const QString target = dir.temp() + QLatin1Char('/') + kIndexName;
    // All candidates share one target copy in the temp directory, so each attempt overwrites it.
    // The first root that is a storage and whose copy opens is returned; with no candidates,
    // NoStorage.
    for (const QString &candidate : candidates) {
        const QString r = withoutTrailingSeparator(candidate);
        if (!isStorageRoot(r) || !copyIndex(r, target))
            continue;
        QFile copy(target);
        if (!copy.open(QIODevice::ReadOnly))
            continue;
        copy.readLine(); // the first line tells the family; it is parsed later from the copy
        *root = r;
        return ImportStatus();
    }
    ImportStatus status;
    status.code = ImportError::NoStorage;
    status.detail = QStringLiteral("no recorder storage found");
    return status;
}

ImportStatus findStorageIn(const ProgramDir &dir, const QString &chosenDir, QString *root)
{
    const QString r = withoutTrailingSeparator(chosenDir);
    if (!isStorageRoot(r)) {
        ImportStatus status;
        status.code = ImportError::NotStorageRoot;
        status.detail = QStringLiteral("%1 lacks one of ECG_0 .. ECG_3").arg(QDir::toNativeSeparators(r));
        status.path = r;
        return status;
    }
    // On failure the generic NoStorage detail is replaced by one that names this root's index, and
    // says when that path is not a regular file.
    ImportStatus status = findStorageAmong(dir, {r}, root);
    if (!status.ok()) {
        const QFileInfo index(r + QLatin1Char('/') + kIndexName);
        status.detail =
            QStringLiteral("the record index %1 cannot be copied").arg(QDir::toNativeSeparators(index.filePath()));
        if (index.exists() && !index.isFile())
            status.detail += QStringLiteral(": not a regular file");
        status.path = r;
    }
    return status;
}

ImportStatus findRemovableStorage(const ProgramDir &dir, QString *root)
{
    return findStorageAmong(dir, removableVolumeRoots(), root);
}

QByteArray typeBIndexText(const std::vector<IndexRecord> &records, const TypeBIndexStyle &style)
{
    QByteArray out;
    // Every line ends in CRLF. The "Max SCP File Number in Dir:" lines appear only for a positive
    // filesPerDirLine. Only the capital count line is found by a parse that requires "Total
    // records:".
    out += QByteArray(kTypeBMarker) + "\r\n";
    out += "SN:\r\n1234\r\n";
    if (style.filesPerDirLine > 0)
        out += QByteArray(kMaxFilesMarker.data()) + "\r\n" + QByteArray::number(style.filesPerDirLine) + "\r\n";
    out += (style.capitalCountLine ? "Total records: " : "total records: ") +
           QByteArray::number(static_cast<qint64>(records.size())) + "\r\n";
    out += "No.         From          To\r\n";
    for (const IndexRecord &r : records) {
        const QByteArray first = QByteArray::number(r.firstFile) + ".scp";
        const QByteArray last = QByteArray::number(r.lastFile) + ".scp";
        // Record 1 from file 1 to 30 gives "1   ", then "1.scp" padded to 12 columns and "30.scp"
        // padded to 12 columns. The blank after the number is what the type B record parser looks
        // for.
        out += QByteArray::number(r.number).leftJustified(4, ' ') + first.rightJustified(12, ' ') +
               last.rightJustified(12, ' ') + "\r\n";
    }
    return out;
}

int writeTypeBIndex(const QString &dir, int filesPerDir, int fieldOffset, int startValue, QString *error)
{
    const QString base = withoutTrailingSeparator(dir);
    std::vector<IndexRecord> records;
    int lastRead = 0;
    int recordFirst = 0;
    for (int d = 0; d < kStorageDirCount; ++d) {
        bool any = false;
        // Within a directory, scanning stops at the first file that cannot be opened. If ECG_0 has
        // none at all, no other directory is tried.
        for (int k = 1; k <= filesPerDir; ++k) {
            const int n = d * filesPerDir + k;
            QFile file(QStringLiteral("%1/ECG_%2/%3.scp").arg(base).arg(d).arg(n));
            if (!openRegularFile(file))
                break;
            any = true;
            const ScpFile scp(file.read(kScpMaxFileSize), ScpLayout::TypeB);
            const quint16 field = scp.u16(scp.manufacturer() + fieldOffset);
            // The first file read always opens the first record. After that, each file whose
            // 16-bit field at fieldOffset in its manufacturer section equals startValue closes the
            // record at n - 1 and opens a new one. Files 1 to 5 with startValue in files 1 and 4
            // give records 1-3 and 4-5.
            if (recordFirst == 0) {
                recordFirst = n;
            } else if (field == startValue && n != recordFirst) {
                records.push_back(IndexRecord{static_cast<int>(records.size()) + 1, recordFirst, n - 1});
                recordFirst = n;
            }
            lastRead = n;
        }
        if (d == 0 && !any)
            break;
    }
    // The open record is closed at the last file read.
    if (recordFirst != 0)
        records.push_back(IndexRecord{static_cast<int>(records.size()) + 1, recordFirst, lastRead});

    // Returns -1 when the index cannot be written, otherwise the record count. A storage with no
    // file still gets an index, with a count of 0.
    if (!writeFileAtomically(base + QLatin1Char('/') + kIndexName, typeBIndexText(records), error))
        return -1;
    return static_cast<int>(records.size());
}

} // namespace mirvale
