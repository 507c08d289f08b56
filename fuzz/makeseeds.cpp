// Writes the seed inputs of the fuzz targets whose inputs are framed (a packed storage, a
// protocol stream with time steps, a record file with its mode byte) from the sample storages
// in samples/ and the recorder packets the protocol tests use:
//
//   mirvale-fuzz-seeds <samples dir> <corpus dir>
//
// The seeds are kept in fuzz/corpus/<target>/seed-*; the fuzzers add to them and the corpus is
// minimised with -merge=1 before it is checked in.

#include "archive/backupsidecar.h"
#include "common/lebytes.h"
#include "import/pageblock.h"
#include "import/scpreader.h"
#include "import/storage.h"
#include "wireless/recorderpackets.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace mirvale;

namespace {

QString g_corpus;

void put(const QString &target, const QString &name, const QByteArray &bytes)
{
    const QString dir = g_corpus + QLatin1Char('/') + target;
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/seed-") + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray u16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// The protocol target's steps: bytes arriving now, in reads of at most 128 bytes.
QByteArray arrive(const QByteArray &bytes)
{
    QByteArray out;
    for (qsizetype at = 0; at < bytes.size(); at += 128) {
        const QByteArray part = bytes.mid(at, 128);
        out += char(part.size() - 1);
        out += part;
    }
    return out;
}
QByteArray pause(int tenthsOfSecond) { return QByteArray(1, char(0x80 + tenthsOfSecond)); }

QByteArray samples(int count, int seed)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += char((i * 7 + seed * 13) & 0xFF);
    return out;
}

void protocolSeeds(const QString &samplesDir)
{
    using namespace recorder;
    const QByteArray serial = QByteArray::fromHex("0102030405060708090A0B0C");
    // A stored transfer of a real SCP-ECG file, its answers and the end.
    {
        const QByteArray file = readAll(samplesDir + QStringLiteral("/typeB/ECG_0/1.scp")).left(1200);
        QByteArray in(1, char(0));
        in += arrive(sendModePacket());
        in += arrive(startPacket(true, false, serial));
        int number = 0;
        for (qsizetype at = 0; at < file.size(); at += 200) {
            in += arrive(storedDataPacket(quint8(number++), file.mid(at, 200)));
            in += pause(1);
        }
        in += arrive(storedDataPacket(quint8(number), {}));
        in += pause(20);
        put(QStringLiteral("recorderprotocol"), QStringLiteral("stored"), in);
    }
    // A live type B stream with a pause the gap timer fills, and its end packet.
    {
        QByteArray in(1, char(0));
        in += arrive(startPacket(false, true, serial));
        for (int n = 0; n < 6; ++n) {
            in += arrive(liveDataPacket(quint8(n), samples(100, n), 70, 2700, n == 4));
            in += pause(7);
        }
        in += pause(100) + pause(100) + QByteArray(1, char(0xF3));
        in += arrive(liveDataPacket(6, samples(100, 6), 72, 2650, false));
        in += arrive(liveEndPacket(7));
        in += QByteArray(1, char(0xF0));
        put(QStringLiteral("recorderprotocol"), QStringLiteral("liveb"), in);
    }
    // A live type D measurement: the announcement, the phases and the result.
    {
        QByteArray in(1, char(0));
        in += arrive(typeDAnnouncement());
        for (int n = 0; n < 3; ++n)
            in += arrive(typeDStreamPacket(quint8(n), kPhasePrepare, samples(60, n), false)) + pause(4);
        for (int n = 3; n < 8; ++n)
            in += arrive(typeDStreamPacket(quint8(n), kPhaseMeasure, samples(60, n), n == 5)) + pause(4);
        in += arrive(typeDResultPacket(QDateTime(QDate(2026, 3, 12), QTime(8, 5, 9)), 77, 3));
        in += pause(50);
        put(QStringLiteral("recorderprotocol"), QStringLiteral("typed"), in);
    }
    // The port test and the small packets: versions, clock, battery, test values.
    {
        QByteArray in(1, char(4));
        in += QByteArray(1, char(0xF1));
        in += arrive(versionAnswer(QByteArray("V2.1V1.3")));
        in += arrive(clockRequest()) + arrive(batteryAnswer(2)) + arrive(testValuePacket(0x1234));
        put(QStringLiteral("recorderprotocol"), QStringLiteral("porttest"), in);
        QByteArray waiting(1, char(0));
        waiting += arrive(versionAnswer(QByteArray("V2.1V1.3"))) + arrive(clockRequest()) + pause(15) +
                   arrive(batteryAnswer(3)) + arrive(testValuePacket(0x0102)) + arrive(sendModePacket());
        put(QStringLiteral("recorderprotocol"), QStringLiteral("waiting"), waiting);
    }
}

// The sample storages packed for the storage target, and their files for the text dump.
void storageSeeds(const QString &samplesDir)
{
    for (const QString &name : {QStringLiteral("typeB"), QStringLiteral("typeD-1.2"), QStringLiteral("typeD-spo2")}) {
        const QString root = samplesDir + QLatin1Char('/') + name;
        const QByteArray index = readAll(root + QStringLiteral("/readme.txt"));
        const StorageIndex parsed = parseIndex(index);
        QByteArray packed(1, char(0));
        packed += u16(0xFFFF) + u16(int(index.size())) + index;
        for (int n = 0; n <= parsed.totalFiles(); ++n) {
            const QByteArray file = readAll(scpFilePath(root, parsed.family, parsed.filesPerDir, n));
            if (!file.isEmpty())
                packed += u16(n) + u16(int(file.size())) + file;
        }
        put(QStringLiteral("storage"), name, packed);
        packed[0] = char(1); // the text dump
        put(QStringLiteral("storage"), name + QStringLiteral("-dump"), packed);
        const int kind = name == QLatin1String("typeB") ? 0 : name == QLatin1String("typeD-1.2") ? 1 : 2;
        const QByteArray first = readAll(scpFilePath(root, parsed.family, parsed.filesPerDir, parsed.records.front().firstFile));
        put(QStringLiteral("scptext"), name, QByteArray(1, char(kind)) + first);
    }
}

// Record data files made by the import from the sample storages: the viewer's, the export's
// and the restore's input.
void recordSeeds(const QString &samplesDir)
{
    QTemporaryDir scratch;
    for (const QString &name : {QStringLiteral("typeB"), QStringLiteral("typeD-1.2"), QStringLiteral("typeD-spo2")}) {
        const QString root = samplesDir + QLatin1Char('/') + name;
        const StorageIndex index = parseIndex(readAll(root + QStringLiteral("/readme.txt")));
        const QString dir = scratch.path() + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        ScpReader reader(dir);
        const ReadOutcome outcome = reader.readRecords(index, root);
        const bool typeB = index.family == RecordFamily::TypeB;
        const bool spo2 = name == QLatin1String("typeD-spo2");
        for (const RecordTableEntry &e : outcome.records) {
            const QByteArray file = readAll(reader.scratchFile(e.number));
            const int blockSize = blockSizeForMode(e.mode);
            if (file.isEmpty() || blockSize == 0)
                continue;
            const QString tag = QStringLiteral("%1-mode%2").arg(name).arg(e.mode);
            const quint8 flags = quint8((name == QLatin1String("typeD-1.2") ? 1 : 0) | (spo2 ? 2 : 0) | (typeB ? 4 : 0));
            const QByteArray twoPages = file.left(2 * blockSize);
            put(QStringLiteral("recordfile"), tag, QByteArray(1, char(e.mode)) + char(flags) + twoPages);
            // The export: one page (the writers' own limits come from the page count in the row).
            const quint8 exportFlags = quint8((typeB ? 0 : 1) | (spo2 ? 2 : 0));
            const QByteArray onePage = file.left(blockSize);
            put(QStringLiteral("export_edf"), tag, QByteArray(1, char(e.mode)) + char(exportFlags) + char(70) + onePage);
            put(QStringLiteral("export_scp"), tag, QByteArray(1, char(e.mode)) + char(exportFlags) + char(70) + onePage);
            // The restore: the first block and the sidecar the backup writes beside it.
            CureRow row;
            row.StarTime = QDateTime(QDate(2011, 3, 12), QTime(8, 5, 9));
            row.CLTime = 30;
            row.Mode = e.mode;
            row.Hr = e.heartRate;
            row.DeviceType = typeB ? kFamilyTypeB : kFamilyTypeD;
            if (!typeB) {
                row.VersionType = e.version;
                row.Spo2Idx = e.spo2Flag;
            } else {
                row.RecordType = e.recordType;
                row.FilterMode = e.filterMode;
            }
            const bool threeLead = isThreeLeadMode(e.mode);
            const QByteArray sidecar = backupSidecarJson(row, blockSize, onePage);
            put(QStringLiteral("backup"), tag,
                QByteArray(1, char(threeLead ? 1 : 0)) + u16(int(sidecar.size())) + sidecar + onePage);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mirvale-fuzz-seeds <samples dir> <corpus dir>\n");
        return 2;
    }
    const QString samplesDir = QString::fromLocal8Bit(argv[1]);
    g_corpus = QString::fromLocal8Bit(argv[2]);
    protocolSeeds(samplesDir);
    storageSeeds(samplesDir);
    recordSeeds(samplesDir);
    return 0;
}
