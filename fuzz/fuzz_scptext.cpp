// The service text dump of one SCP-ECG file. The first input byte picks the storage's reader
// (0 type B, 1 type D "1.2", 2 type D with SpO2), the rest is the file; as in the dump, only a
// file that passes the reader's check is written out as text.

#include "fuzzinput.h"
#include "import/scpreader.h"
#include "import/scptext.h"

using namespace mirvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    fuzzing::Input in(data, size);
    const quint8 pick = in.u8() % 3;
    const ReaderKind kind = pick == 0 ? ReaderKind::TypeB : pick == 1 ? ReaderKind::TypeD12 : ReaderKind::TypeDSpO2;
    const QByteArray bytes = in.rest();
    if (bytes.size() > kScpMaxFileSize)
        return 0;
    const ScpFile file(bytes, layoutFor(kind));
    if (!file.check(kind).ok())
        return 0;
    const QString textPath = QStringLiteral("/dump/test7.txt");
    const QStringList lines = kind == ReaderKind::TypeB
                                  ? typeBTextLines(file, textPath, 2, 7, 9)
                                  : typeDTextLines(file, kind == ReaderKind::TypeDSpO2, textPath, 2, 7, 9);
    FUZZ_CHECK(!lines.isEmpty());
    return 0;
}
