#pragma once

#include "import/storage.h"
#include "storagegen/scpbuilder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <vector>

namespace mirvale {
namespace storagegen {

// Writes complete recorder storages (ECG_0 .. ECG_3 with numbered SCP-ECG files and
// readme.txt) for demos, tests and benchmarks, deterministically from a seed.
struct StorageOptions
{
    RecordFamily family = RecordFamily::TypeB;
    QString version = QStringLiteral("1.2"); // type D firmware: "1.2", or another (SpO2 recorder)
    bool versionLine = true;                 // type D: write "Version: ..." (without it the reader assumes 1.2)
    std::vector<int> modes;                  // cycled over the records; empty: 1,5 (type B), 1,3,5 (type D)
    int records = 4;
    int pages = 3; // pages of each continuous record (modes 3 and 5)
    quint64 seed = 1;
    int filesPerDir = kTypeBDefaultFilesPerDir; // type B: M
    bool filesPerDirLine = true;                // type B: name M in the index (always when M is not 300)
    int filterMode = -1;                        // type B: 0 or 1; -1 alternates by record
    bool fill = false;                          // add records until every file number is used
    bool liveContinuous = false;                // type B: the first continuous record was received live
    int heartRate = 0;                          // base heart rate; 0 picks one per record from the seed
    QDateTime start = QDateTime(QDate(2024, 3, 5), QTime(9, 12, 30));
    bool keepManifest = true; // keep what every file holds (for tests)
};

// What one file holds, for tests that check the readers against it.
struct ManifestFile
{
    int number = 0;
    int pages = 1;      // pages the file carries (2 for the SpO2 recorder's paired continuous files)
    ScpContent content; // what was written
    QByteArray words;   // the sample words before packing (equal to content.sampleData unless packed)
    QByteArray bytes;   // the whole file
};

struct ManifestRecord
{
    int number = 0;
    int mode = 0;
    int firstFile = 0;
    int lastFile = 0;
    int pages = 0;
    QDateTime start; // the true start of the measurement
    std::vector<ManifestFile> files;
};

struct GeneratedStorage
{
    bool ok = false;
    QString error;
    QString root;
    RecordFamily family = RecordFamily::TypeB;
    QString version;
    int filesPerDir = kTypeBDefaultFilesPerDir;
    int filesWritten = 0;
    qint64 bytesWritten = 0;
    std::vector<ManifestRecord> records; // file lists only with keepManifest

    QString filePath(int fileNumber) const;
};

GeneratedStorage generateStorage(const QString &root, const StorageOptions &options);

// The index text a type D recorder writes.
QByteArray typeDIndexText(const std::vector<IndexRecord> &records, const QString &version, bool versionLine,
                          bool spo2Variant);

// Command-line options shared by mirvale-storagegen and "mirvale-cli make-storage":
// --family B|D --version TEXT --modes 1,3,5 --records N --pages N --seed N --out DIR
// --files-per-dir M --no-files-per-dir-line --no-version-line --filter 0|1 --fill --live
// --heart-rate N --start "yyyy-MM-dd HH:mm:ss". The output directory may also be the one
// positional argument.
bool parseStorageOptions(const QStringList &args, StorageOptions *options, QString *outputDir, QString *error);
QString storageOptionsHelp();

// The generator as a command (mirvale-storagegen, mirvale-cli make-storage): parses the options,
// writes the storage and prints its summary. Exit code 0; 1 when the storage cannot be written;
// 2 for bad options. Messages start with `program` + ": ".
int runGeneratorCommand(const QStringList &args, QTextStream &out, QTextStream &err, const QString &program);

// A summary line per record ("record 1: mode 5, files 1-3, 3 pages, start ...").
QStringList describeStorage(const GeneratedStorage &storage);

} // namespace storagegen
} // namespace mirvale
