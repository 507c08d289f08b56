#pragma once

#include "common/programdir.h"
#include "import/importerror.h"
#include "records/recordunits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace mirvale {

// A recorder storage: a directory with ECG_0 .. ECG_3 of numbered SCP-ECG files and the index
// readme.txt that lists the measurement records.

inline constexpr int kTypeBDefaultFilesPerDir = 300;
inline constexpr int kTypeDFilesPerDir = 450;
inline constexpr int kTypeDMaxFileNumber = 4 * kTypeDFilesPerDir - 1; // 1799
inline constexpr int kMaxIndexRecords = 3999;                         // the import refuses more
inline constexpr int kStorageDirCount = 4;
// The most an index file may hold: a full index of 3999 records takes under 200 KB; a longer
// file is no recorder's index and is not read into memory.
inline constexpr qint64 kMaxIndexBytes = 1 << 20;
inline constexpr const char *kTypeBMarker = "Corvessa";
inline constexpr const char *kDefaultTypeDVersion = "1.2";

struct IndexRecord
{
    int number = 0;    // from 1, in index order
    int firstFile = 0; // the record spans firstFile .. lastFile
    int lastFile = 0;
};

struct StorageIndex
{
    RecordFamily family = RecordFamily::TypeD;
    int filesPerDir = kTypeDFilesPerDir; // M for type B (300 unless the index says otherwise)
    QString version;                     // type D firmware version ("1.2" when not given); empty for type B
    bool hasCountLine = false;           // a record-count line was found
    int declaredCount = 0;               // the count the index states
    int countLineNumber = 0;             // the line (from 1) of the count line; 0 when there is none
    int lineCount = 0;                   // lines in the index
    std::vector<IndexRecord> records;    // the records that could be read
    // Ok, or why parsing stopped, with the line (lineNumber, from 1) it stopped at. A type B
    // failure leaves nothing usable; a bad type D record line keeps the records before it and
    // carries the dialog's error line in `detail`.
    ImportStatus status;

    // The last file number of the last record (0 when there is none): the progress maximum.
    int totalFiles() const { return records.empty() ? 0 : records.back().lastFile; }
    // True when the records may be read: parsed without error, or a type D index that stopped
    // at a bad record line.
    bool usable() const;
};

// How a type B index's count line is recognised: the import accepts any line containing
// "ecords:", the text dump insists on "Total records:".
enum class CountLine { AnyRecordsLine, TotalRecordsLine };

// Parses index text. The family is decided by the first line alone.
StorageIndex parseIndex(const QByteArray &text, CountLine countLine = CountLine::AnyRecordsLine);
// Reads and parses a copied index file; one longer than kMaxIndexBytes is IndexUnreadable.
StorageIndex readIndexFile(const QString &path, CountLine countLine = CountLine::AnyRecordsLine);

// The rule of every import, with or without a window: an index that lists no record gives
// nothing to import. Ok when the index lists records; otherwise NoRecords naming `indexPath`
// and, when the index has a count line (stating 0), that line.
ImportStatus checkIndexHasRecords(const StorageIndex &index, const QString &indexPath);

// The path of SCP-ECG file n below root, or an empty string when n has no directory
// (type B outside 1 .. 4M, type D outside 0 .. 1799).
QString scpFilePath(const QString &root, RecordFamily family, int filesPerDir, int fileNumber);

// True when all four of ECG_0 .. ECG_3 exist below dir.
bool isStorageRoot(const QString &dir);

// Mount points of the mounted removable volumes, in the order the system lists them: the block
// device's removable flag in sysfs, or a mount below /media or /run/media.
QStringList removableVolumeRoots();

// Copies root/readme.txt over target (owner read/write on the copy). False when the copy does
// not exist afterwards.
bool copyIndex(const QString &root, const QString &target);

// Finds a storage root and copies its index to Temp/readme.txt of the program directory.
// With a chosen directory only that one is tried (NotStorageRoot when it lacks the four
// directories, NoStorage when its index cannot be copied); otherwise the candidates are tried
// in order. On success *root is the root without a trailing separator.
ImportStatus findStorageIn(const ProgramDir &dir, const QString &chosenDir, QString *root);
ImportStatus findStorageAmong(const ProgramDir &dir, const QStringList &candidates, QString *root);
// Searches the mounted removable volumes.
ImportStatus findRemovableStorage(const ProgramDir &dir, QString *root);

// Text of a type B index. The index writer uses the lower-case count line and no M line;
// recorders write "Total records:" and may name M.
struct TypeBIndexStyle
{
    bool capitalCountLine = false; // "Total records: " instead of "total records: "
    int filesPerDirLine = 0;       // when above 0, a "Max SCP File Number in Dir:" line and M
};
QByteArray typeBIndexText(const std::vector<IndexRecord> &records, const TypeBIndexStyle &style = {});

// The type B index writer for a directory of generated SCP-ECG files: files per directory M,
// field offset f in the manufacturer section and start value v (a page whose field equals v
// starts a new record). Writes dir/readme.txt; returns the number of records, or -1 with
// *error when the index cannot be written.
int writeTypeBIndex(const QString &dir, int filesPerDir, int fieldOffset, int startValue, QString *error = nullptr);

} // namespace mirvale
