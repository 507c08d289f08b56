// Conversion of full recorder storages: a type D SpO2 storage (1800 files, continuous records
// of paired pages) and a type B storage (4 x 300 files). Prints files per second of the whole
// scan (index copy, emptying Tmpda, reading, converting, writing Tmpda, read-back), the time of
// each phase measured separately, and the peak memory of the process (ru_maxrss).
//
// Then the whole import of a full type D SpO2 storage (1800 files, 900 records of two paired
// files) into an empty patient: the scan and the registration of every record, and beside it
// the registration done the former way, one transaction and one flushed copy per record.
//
// Usage: bench_import [runs]
// The storages are written by a child process (bench_import --generate DIR FAMILY), so that the
// peak memory reported is the reader's and not the generator's.
#include "common/fileutil.h"
#include "common/inifile.h"
#include "import/importscan.h"
#include "import/recordfile.h"
#include "import/registration.h"
#include "import/scpreader.h"
#include "settings/languagepack.h"
#include "storagegen/storagegen.h"
#include "store/datamodule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/resource.h>

using namespace mirvale;

namespace {

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

storagegen::StorageOptions fullStorage(const QString &family)
{
    storagegen::StorageOptions o;
    o.keepManifest = false;
    o.fill = true;
    o.seed = 2024;
    if (family == QLatin1String("D900")) {
        o.family = RecordFamily::TypeD;
        o.version = QStringLiteral("2.1");
        o.modes = {5};
        o.pages = 4; // two paired files per record, 900 records
    } else if (family == QLatin1String("D")) {
        o.family = RecordFamily::TypeD;
        o.version = QStringLiteral("2.1");
        o.modes = {5};
        o.pages = 600; // 300 paired files per record, six records
    } else {
        o.family = RecordFamily::TypeB;
        o.modes = {5, 1};
        o.pages = 60;
    }
    return o;
}

struct Phases
{
    double readMs = 0, convertMs = 0, writeMs = 0, readBackMs = 0, emptyMs = 0;
    int files = 0, pages = 0;
};

// The steps of a scan timed one by one, file by file as the reader goes (one block in memory
// at a time, as in the real run).
Phases measurePhases(const ProgramDir &dir, const QString &root)
{
    Phases p;
    const StorageIndex index = readIndexFile(root + QStringLiteral("/readme.txt"));
    const ReaderKind kind = readerKindFor(index);
    QElapsedTimer t;

    t.start();
    removeTree(dir.tmpda());
    ensureDirectory(dir.tmpda());
    p.emptyMs = t.nsecsElapsed() / 1e6;

    const ScpReader reader(dir.tmpda());
    ConversionState state;
    state.version = index.version;
    std::map<int, int> modes; // record number -> mode of its last file
    qint64 readNs = 0, convertNs = 0, writeNs = 0;
    for (const IndexRecord &r : index.records)
        for (int n = r.firstFile; n <= r.lastFile; ++n) {
            t.start();
            QByteArray bytes;
            if (!loadScpFile(scpFilePath(root, index.family, index.filesPerDir, n), kind, &bytes).ok())
                continue;
            readNs += t.nsecsElapsed();
            t.start();
            ConvertedFile c;
            convertScpFile(ScpFile(std::move(bytes), layoutFor(kind)), kind, state, &c);
            std::vector<QByteArray> blocks;
            for (const PageBlock &page : c.pages)
                blocks.push_back(encodePageBlock(page));
            convertNs += t.nsecsElapsed();
            t.start();
            const QString target = reader.scratchFile(r.number);
            if (c.rewrite) {
                for (const QByteArray &block : blocks)
                    recordfile::writeSingleBlock(target, block);
            } else if (!blocks.empty()) {
                // As the reader does: the pages of one file in one write.
                QByteArray all;
                for (const QByteArray &block : blocks)
                    all += block;
                recordfile::appendBlocks(target, all, static_cast<int>(blocks.front().size()));
            }
            writeNs += t.nsecsElapsed();
            ++p.files;
            p.pages += static_cast<int>(blocks.size());
            if (c.mode != 0)
                modes[r.number] = c.mode;
        }
    p.readMs = readNs / 1e6;
    p.convertMs = convertNs / 1e6;
    p.writeMs = writeNs / 1e6;
    t.start();
    for (const auto &m : modes)
        readBackRecord(reader.scratchFile(m.first), m.first, m.second, kind, index.version);
    p.readBackMs = t.nsecsElapsed() / 1e6;
    return p;
}

int wholeScans(const QString &family, const QString &root, const ProgramDir &dir, int runs)
{
    const long before = peakKb();
    std::vector<double> times;
    int files = 0, records = 0;
    for (int i = 0; i <= runs; ++i) { // the first run warms the caches
        QElapsedTimer t;
        t.start();
        int done = 0;
        const ScanResult scan = runImportScan(dir, root, [&done](const ReadProgress &) { ++done; });
        const double ms = t.nsecsElapsed() / 1e6;
        if (!scan.status.ok()) {
            std::fprintf(stderr, "scan failed: %s\n", qPrintable(scan.status.message()));
            return 1;
        }
        files = done;
        records = scan.read.usableRecords();
        if (i > 0)
            times.push_back(ms);
    }
    const double med = median(times);
    std::printf("type %s storage: %d files, %d records\n", qPrintable(family), files, records);
    std::printf("  whole scan: median %.1f ms, best %.1f ms over %d warm runs = %.0f files/s (median)\n", med,
                *std::min_element(times.begin(), times.end()), runs, files / (med / 1000.0));
    std::printf("  peak memory (ru_maxrss): %ld KiB before, %ld KiB after the scans\n", before, peakKb());
    return 0;
}

void phases(const QString &family, const QString &root, const ProgramDir &dir)
{
    const Phases p = measurePhases(dir, root);
    std::printf("type %s phases (%d files, %d pages): empty Tmpda %.1f ms, read files %.1f ms, "
                "convert %.1f ms, write Tmpda %.1f ms, read-back %.1f ms\n",
                qPrintable(family), p.files, p.pages, p.emptyMs, p.readMs, p.convertMs, p.writeMs, p.readBackMs);
}

// The former registration: for each record its own transaction, its row, and its file copied
// and flushed to disk on its own before the commit.
int registerOneByOne(Database &db, const ProgramDir &dir, const LanguagePack &lang, const RegistrationPatient &patient,
                     const std::vector<RecordTableEntry> &entries)
{
    RecordRegistry registry(db, dir);
    int added = 0;
    for (const RecordTableEntry &entry : entries) {
        if (registry.hasRecordStartingAt(patient.indexNo, entry.start))
            continue;
        Transaction tx(db);
        CureRow row = importRow(entry, patient.indexNo, lang);
        row.CureNo = registry.nextCureNo(row.IndexNo);
        row.TFileName = RecordRegistry::tFileName(row.StarTime, row.CureNo);
        const QString target = registry.recordFilePath(patient.caseId, row.TFileName);
        if (db.insert(schema::cureInfoTable(), row.toRow()) &&
            copyAtomically(QDir(dir.tmpda()).filePath(QStringLiteral("%1.ECG").arg(entry.number)), target, nullptr,
                           Existing::Keep) &&
            tx.commit())
            ++added;
    }
    return added;
}

int wholeImports(const QString &root, const QString &home, int runs)
{
    std::vector<double> scans, registrations, wholes, former;
    int records = 0, added = 0;
    for (int i = 0; i <= runs; ++i) { // the first run warms the caches
        for (const bool batch : {true, false}) {
            const ProgramDir dir(home + QStringLiteral("/run%1%2").arg(i).arg(batch ? 'b' : 'f'));
            ensureDirectory(dir.lan());
            QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini")));
            IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2);
            LanguagePack lang;
            lang.load(dir);
            DataModule dm(dir);
            QString error;
            if (dm.startUp(&error) != DataModule::Status::Ok) {
                std::fprintf(stderr, "start-up failed: %s\n", qPrintable(error));
                return 1;
            }
            const RegistrationPatient patient{1, QStringLiteral("P-1"), QStringLiteral("Ann")};
            dm.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), 1},
                                                    {QStringLiteral("CaseID"), patient.caseId},
                                                    {QStringLiteral("Name"), patient.name}});
            ensureDirectory(dir.patientDir(patient.caseId));
            ensureDirectory(dir.temp());
            QElapsedTimer t;
            t.start();
            const ScanResult scan = runImportScan(dir, root);
            const double scanMs = t.nsecsElapsed() / 1e6;
            if (!scan.status.ok()) {
                std::fprintf(stderr, "scan failed: %s\n", qPrintable(scan.status.message()));
                return 1;
            }
            records = static_cast<int>(scan.read.records.size());
            t.restart();
            if (batch) {
                ImportRegistration registration(dm.db(), dir, lang);
                added = registration.registerEntries(patient, scan.read.records, dir.tmpda()).added;
            } else {
                added = registerOneByOne(dm.db(), dir, lang, patient, scan.read.records);
            }
            const double registerMs = t.nsecsElapsed() / 1e6;
            if (i > 0) {
                if (batch) {
                    scans.push_back(scanMs);
                    registrations.push_back(registerMs);
                    wholes.push_back(scanMs + registerMs);
                } else {
                    former.push_back(registerMs);
                }
            }
            dm.close();
            removeTree(dir.root());
        }
    }
    std::printf("whole import of the type D SpO2 storage: %d records, %d added\n", records, added);
    std::printf("  scan %.1f ms + registration %.1f ms = %.1f ms (medians of %d runs; best whole %.1f ms)\n",
                median(scans), median(registrations), median(wholes), runs,
                *std::min_element(wholes.begin(), wholes.end()));
    std::printf("  registration the former way (one transaction and one flushed copy a record): %.1f ms\n",
                median(former));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--generate")) {
        const storagegen::GeneratedStorage s = storagegen::generateStorage(args.at(2), fullStorage(args.at(3)));
        if (!s.ok)
            std::fprintf(stderr, "%s\n", qPrintable(s.error));
        return s.ok ? 0 : 1;
    }
    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    ensureDirectory(dir.temp());
    int status = 0;
    const QStringList families = {QStringLiteral("D"), QStringLiteral("B")};
    for (const QString &family : families + QStringList{QStringLiteral("D900")}) {
        const QString root = temp.filePath(QStringLiteral("storage") + family);
        QElapsedTimer t;
        t.start();
        if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--generate"), root, family}) !=
            0) {
            std::fprintf(stderr, "cannot generate the type %s storage\n", qPrintable(family));
            return 1;
        }
        std::printf("(type %s storage generated in %.1f s)\n", qPrintable(family), t.nsecsElapsed() / 1e9);
    }
    for (const QString &family : families)
        status |= wholeScans(family, temp.filePath(QStringLiteral("storage") + family), dir, runs);
    // Where the time goes, step by step.
    for (const QString &family : families)
        phases(family, temp.filePath(QStringLiteral("storage") + family), dir);
    status |= wholeImports(temp.filePath(QStringLiteral("storageD900")), temp.filePath(QStringLiteral("homes")), runs);
    return status;
}
