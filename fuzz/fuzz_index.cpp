// The storage index (readme.txt of both families) as the import and the text dump parse it.

#include "fuzzinput.h"
#include "import/storage.h"

using namespace mirvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    const QByteArray text = fuzzing::whole(data, size);
    for (const CountLine rule : {CountLine::AnyRecordsLine, CountLine::TotalRecordsLine}) {
        const StorageIndex index = parseIndex(text, rule);
        // What the import does with the index next: the reader, the record count rule and each
        // record's files.
        (void)checkIndexHasRecords(index, QStringLiteral("readme.txt"));
        if (!index.usable())
            continue;
        FUZZ_CHECK(index.records.size() <= size_t(index.lineCount));
        for (const IndexRecord &r : index.records) {
            (void)scpFilePath(QStringLiteral("/s"), index.family, index.filesPerDir, r.firstFile);
            (void)scpFilePath(QStringLiteral("/s"), index.family, index.filesPerDir, r.lastFile);
        }
        (void)index.totalFiles();
    }
    return 0;
}
