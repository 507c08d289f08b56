// One SCP-ECG file of a recorder storage, as the import reads it: the size rule, the check of
// the fixed fields for the reader, the CRCs and the conversion into page blocks. Built once per
// reader (FUZZ_SCP_KIND: 0 type B, 1 type D "1.2", 2 type D with SpO2).

#include "fuzzinput.h"
#include "import/scpreader.h"

using namespace mirvale;

#ifndef FUZZ_SCP_KIND
#define FUZZ_SCP_KIND 0
#endif

namespace {
constexpr ReaderKind kKind = FUZZ_SCP_KIND == 0 ? ReaderKind::TypeB
                             : FUZZ_SCP_KIND == 1 ? ReaderKind::TypeD12
                                                  : ReaderKind::TypeDSpO2;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    // loadScpFile refuses a longer file before reading it.
    if (size > size_t(kScpMaxFileSize))
        return 0;
    const ScpFile file(fuzzing::whole(data, size), layoutFor(kKind));
    if (!file.check(kKind).ok())
        return 0;
    for (const CrcFault &fault : file.crcFaults())
        (void)fault.describe();
    ConversionState state;
    state.version = kKind == ReaderKind::TypeD12 ? QStringLiteral("1.2") : QStringLiteral("2.0");
    for (const bool live : {false, true}) {
        state.liveRequest = live;
        state.appendVariant = live && kKind == ReaderKind::TypeB;
        ConvertedFile converted;
        convertScpFile(file, kKind, state, &converted);
        for (const PageBlock &page : converted.pages) {
            const QByteArray block = encodePageBlock(page);
            FUZZ_CHECK(block.size() == blockSizeForMode(converted.mode) || converted.mode == 0);
            PageBlock back;
            FUZZ_CHECK(decodePageBlock(block, &back));
            FUZZ_CHECK(back.header == page.header);
        }
    }
    return 0;
}
