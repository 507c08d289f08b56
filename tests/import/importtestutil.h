#pragma once

// Shared by the import tests: storages written by the generator, and the page blocks and
// record table entries that the reading rules give for them, worked out from what the
// generator wrote into each file (its ScpContent), not from the file bytes.

#include "common/programdir.h"
#include "import/pageblock.h"
#include "import/scpreader.h"
#include "storagegen/storagegen.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <vector>

namespace importtest {

using mirvale::PageBlock;
using mirvale::PageHeader;
using mirvale::ReaderKind;
using mirvale::RecordTableEntry;
using mirvale::storagegen::GeneratedStorage;
using mirvale::storagegen::ManifestFile;
using mirvale::storagegen::ManifestRecord;
using mirvale::storagegen::StorageOptions;

// A program directory and a storage directory below one temporary directory.
struct Workspace
{
    QTemporaryDir temp;
    mirvale::ProgramDir dir;
    QString storageRoot;
    Workspace();
};

// The stored form of a type B raw word, worked out here independently of the reader.
quint16 expectedTypeBWord(quint16 raw);

// The reader kind of a generated storage.
ReaderKind kindOf(const GeneratedStorage &storage);

// The state a run carries from file to file: the type B record-type flag.
struct ExpectedRun
{
    quint8 recordTypeFlag = 0;
    bool liveRequest = false;
};

// The pages one file gives under the reading rules.
std::vector<PageBlock> expectedPages(const GeneratedStorage &storage, const ManifestRecord &record,
                                     const ManifestFile &file, ExpectedRun &run);
// All pages of a record, in file order (30-second records keep only their last file's page).
std::vector<PageBlock> expectedRecordPages(const GeneratedStorage &storage, const ManifestRecord &record,
                                           ExpectedRun &run);
// The record table entry of a record whose pages are given.
RecordTableEntry expectedEntry(const GeneratedStorage &storage, const ManifestRecord &record,
                               const std::vector<PageBlock> &pages);

// Field-by-field comparisons (QCOMPARE inside; the caller checks QTest::currentTestFailed()).
void compareHeader(const PageHeader &actual, const PageHeader &expected);
void comparePage(const PageBlock &actual, const PageBlock &expected);
void compareEntry(const RecordTableEntry &actual, const RecordTableEntry &expected);

// Reads all pages of a record data file.
std::vector<PageBlock> readAllPages(const QString &path, int mode);

// Replaces file n of a generated storage with new bytes.
bool writeFile(const QString &path, const QByteArray &bytes);
// Rebuilds a file of the manifest from changed content.
QByteArray rebuild(const GeneratedStorage &storage, const mirvale::storagegen::ScpContent &content);

// Damage to one SCP-ECG file that keeps its layout whole: one byte flipped in the sample data,
// in the manufacturer section, in the rhythm section's CRC field or in the file CRC field;
// with `refreshFileCrc` the file CRC is made to match again, so only the section CRC fails.
enum class CrcDamage { SampleByte, SectionCrcField, FileCrcField, ManufacturerByte };
QByteArray withCrcDamage(QByteArray file, bool typeB, CrcDamage damage, bool refreshFileCrc = false);

} // namespace importtest
