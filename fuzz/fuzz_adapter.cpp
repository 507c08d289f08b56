// Tethra's serial Bluetooth adapter: the bytes it sends arrive in reads of any size, are
// collected in the bounded buffer and parsed as a scan report whenever they look like one,
// exactly in the order of AdapterPath::ComPort_realTriggerAvail. Input: one byte choosing the
// name filters, then reads of [length: u16, 0 .. 4095][bytes].

#include "fuzzinput.h"
#include "linkserver/adapterprotocol.h"
#include "linkserver/namerules.h"

using namespace mirvale::linkserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    fuzzing::Input in(data, size);
    const quint8 pick = in.u8();
    QStringList filters{kDefaultNameFilter};
    if (pick & 1)
        filters << QStringLiteral("ecg");
    if (pick & 2)
        filters = QStringList{QString()};
    const QStringList excluded = (pick & 4) ? QStringList{QStringLiteral("00:11:22:33:44:55")} : QStringList{};

    AdapterBuffer buffer;
    while (!in.atEnd()) {
        const int available = in.u16() % 4096;
        const QByteArray bytes = in.bytes(size_t(available));
        if (available <= 0)
            continue;
        if (!buffer.prepareFor(available))
            continue;
        buffer.append(bytes);
        FUZZ_CHECK(buffer.size() <= AdapterBuffer::kCapacity);
        if (looksLikeAdapterReport(buffer.data())) {
            const AdapterReport report = parseAdapterReport(buffer.data(), filters, excluded);
            FUZZ_CHECK(report.list.size() <= kMaxAdapterList);
            FUZZ_CHECK(report.result.name.isEmpty() || report.list.contains(report.result) ||
                       report.list.size() == kMaxAdapterList);
        }
        buffer.trim();
    }
    return 0;
}
