// The recorder link's speed. Parser: recorded streams (live type B with acknowledgements, a
// stored transfer in send mode 1, a type-D measurement, and a live stream with noise and damaged
// packets) handed to the protocol in reads of 512 bytes; prints MB/s of each. Segments: a live
// type-B stream through the protocol into the assembly of a real program directory; prints the
// time from a completed 30-second segment to its registered record (SCP file written, converted,
// record file written or extended, row inserted or updated): first segment, later segments.
//
// Usage: bench_wireless [megabytes] [segments]
#include "common/fileutil.h"
#include "common/inifile.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"
#include "store/schema.h"
#include "wireless/recorderpackets.h"
#include "wireless/recorderprotocol.h"
#include "wireless/wirelessassembly.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace mirvale;
using namespace mirvale::recorder;

namespace {

const QByteArray kSerial = QByteArray::fromHex("0102030405060708090A0B0C");

QByteArray samples(int bytes, int seed)
{
    QByteArray s(bytes, '\0');
    for (int i = 0; i + 1 < bytes; i += 2) {
        const int v = 2048 + ((i + seed * 13) % 300) - 150;
        s[i] = static_cast<char>(v & 0xFF);
        s[i + 1] = static_cast<char>(v >> 8);
    }
    return s;
}

using Exchanges = std::vector<QByteArray>;

qint64 totalSize(const Exchanges &exchanges)
{
    qint64 n = 0;
    for (const QByteArray &e : exchanges)
        n += e.size();
    return n;
}

Exchanges liveStream(qint64 bytes, bool noisy)
{
    std::mt19937 rng(5);
    QByteArray stream;
    for (int n = 0; stream.size() < bytes; ++n) {
        if (noisy) {
            const int count = static_cast<int>(rng() % 24);
            for (int i = 0; i < count; ++i)
                stream.append(static_cast<char>(rng() & 0xFF));
        }
        QByteArray packet = liveDataPacket(static_cast<quint8>(n), samples(100, n), 70, 2700, false);
        if (noisy && rng() % 20 == 0)
            packet[40] = static_cast<char>(packet.at(40) ^ 0x33);
        stream += packet;
    }
    return {startPacket(false, false, kSerial), stream};
}

Exchanges storedStream(qint64 bytes)
{
    // Repeated transfers of a 30 KB file in packets of 250 bytes.
    Exchanges exchanges;
    const QByteArray file = samples(30000, 3);
    qint64 size = 0;
    while (size < bytes) {
        QByteArray stream;
        int n = 0;
        for (int at = 0; at < file.size(); at += 250)
            stream += storedDataPacket(static_cast<quint8>(n++), file.mid(at, 250));
        stream += storedDataPacket(static_cast<quint8>(n), {});
        exchanges.push_back(sendModePacket() + startPacket(true, false, kSerial));
        exchanges.push_back(stream);
        size += stream.size();
    }
    return exchanges;
}

Exchanges typeDStream(qint64 bytes)
{
    QByteArray stream;
    int n = 0;
    while (stream.size() < bytes) {
        for (int i = 0; i < 5; ++i, ++n)
            stream += typeDStreamPacket(static_cast<quint8>(n), kPhasePrepare, samples(60, n), false);
        for (int i = 0; i < 160; ++i, ++n)
            stream += typeDStreamPacket(static_cast<quint8>(n), kPhaseMeasure, samples(60, n), false);
        stream += typeDResultPacket(QDateTime(QDate(2025, 1, 1), QTime(1, 2, 3)), 70, 1);
    }
    return {typeDAnnouncement(), stream};
}

// Each exchange starts with a fresh read, as a recorder waits for the answer to its start
// packet; within an exchange the bytes come in reads of readSize. After a stored transfer the
// link waits for the recorder again (the import itself is not part of the parser's time).
double parseRate(const Exchanges &exchanges, int readSize, int runs, qint64 *packets)
{
    std::vector<double> rates;
    for (int run = 0; run < runs; ++run) {
        ProtocolSink sink;
        RecorderProtocol protocol(&sink);
        protocol.start(0);
        QElapsedTimer clock;
        clock.start();
        for (const QByteArray &stream : exchanges) {
            if (protocol.mode() == ReceptionMode::Idle)
                protocol.setMode(ReceptionMode::Waiting);
            for (qsizetype at = 0; at < stream.size(); at += readSize) {
                protocol.receive(stream.constData() + at, qMin<qsizetype>(readSize, stream.size() - at), 0);
                protocol.takeOutgoing();
            }
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        rates.push_back(totalSize(exchanges) / 1e6 / seconds);
        *packets = protocol.stats().packetsAccepted;
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// Times every completed segment from its hand-over to its registered record.
class TimedAssembly : public WirelessAssembly
{
public:
    using WirelessAssembly::WirelessAssembly;
    std::vector<double> ms;
    void liveSegmentComplete(const LiveSegmentInfo &info) override
    {
        QElapsedTimer clock;
        clock.start();
        WirelessAssembly::liveSegmentComplete(info);
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    const int segments = argc > 2 ? QByteArray(argv[2]).toInt() : 40;
    const qint64 bytes = megabytes * 1000 * 1000;

    std::printf("parser, reads of 512 bytes, median of 3 runs over %lld MB each:\n", megabytes);
    struct Case
    {
        const char *name;
        Exchanges stream;
    } cases[] = {
        {"live type B", liveStream(bytes, false)},
        {"live type B, noise and damaged packets", liveStream(bytes, true)},
        {"stored transfer, send mode 1", storedStream(bytes)},
        {"type D measurements", typeDStream(bytes)},
    };
    for (const Case &c : cases) {
        qint64 packets = 0;
        const double rate = parseRate(c.stream, 512, 3, &packets);
        std::printf("  %-42s %8.1f MB/s  (%lld packets)\n", c.name, rate, packets);
    }

    QTemporaryDir home;
    ProgramDir dir(home.path());
    ensureDirectory(dir.lan());
    QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini")));
    IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2);
    LanguagePack lang;
    lang.load(dir);
    DataModule dm(dir);
    dm.startUp(nullptr);
    const PatientRef patient{1, QStringLiteral("B-1"), QStringLiteral("Bench")};
    dm.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), 1},
                                            {QStringLiteral("CaseID"), patient.caseId},
                                            {QStringLiteral("Name"), patient.name}});
    ensureDirectory(dir.patientDir(patient.caseId));
    TimedAssembly assembly(dir, dm.db(), lang, patient);
    QString error;
    assembly.prepare(&error);
    RecorderProtocol protocol(&assembly);
    protocol.start(0);
    protocol.receive(startPacket(false, false, kSerial), 0);
    for (int n = 0; n < segments * 90; ++n) {
        protocol.receive(liveDataPacket(static_cast<quint8>(n), samples(100, n), 70, 2700, false), 0);
        protocol.takeOutgoing();
    }
    std::vector<double> later(assembly.ms.begin() + 1, assembly.ms.end());
    std::sort(later.begin(), later.end());
    std::printf("segment written and registered (%zu segments):\n", assembly.ms.size());
    std::printf("  first segment (new record)     %6.2f ms\n", assembly.ms.empty() ? 0.0 : assembly.ms.front());
    if (!later.empty())
        std::printf("  later segments (extension)     median %6.2f ms, max %6.2f ms\n", later[later.size() / 2],
                    later.back());
    const auto rows = dm.db().rows(QStringLiteral("select CLTime from CureInfo_Table"));
    std::printf("  record length %d s\n", rows.isEmpty() ? 0 : rows.front().value("CLTime").toInt());
    return 0;
}
