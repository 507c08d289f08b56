// A whole small recorder storage packed into the input, laid down as a directory and imported
// as the import dialog and the command-line program do: the index copied and parsed, every
// record's files read into scratch files and read back. With flag bit 0 the service text dump
// runs over the same storage instead.
//
// Input: flags, then entries [name: u16][length: u16][bytes]; name 0xFFFF is readme.txt, any
// other name is the SCP-ECG file of that number (modulo 2048) in its directory. At most 24
// entries are laid down.

#include "fuzzinput.h"
#include "import/scpreader.h"
#include "import/scptext.h"
#include "import/storage.h"

#include <QDir>
#include <QMap>

using namespace mirvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    fuzzing::Input in(data, size);
    const quint8 flags = in.u8();
    QByteArray indexText;
    QMap<int, QByteArray> files;
    for (int entry = 0; entry < 24 && !in.atEnd(); ++entry) {
        const quint16 name = in.u16();
        const QByteArray bytes = in.bytes(in.u16());
        if (name == 0xFFFF)
            indexText = bytes;
        else
            files.insert(name % 2048, bytes);
    }

    const QString base = fuzzing::workDir();
    QDir(base).removeRecursively();
    const QString root = base + QStringLiteral("/storage");
    const ProgramDir program(base + QStringLiteral("/program"));
    for (int d = 0; d < kStorageDirCount; ++d)
        FUZZ_CHECK(QDir().mkpath(QStringLiteral("%1/ECG_%2").arg(root).arg(d)));
    for (const QString &dir : {program.temp(), program.tmpda(), program.tempEsk()})
        FUZZ_CHECK(QDir().mkpath(dir));
    FUZZ_CHECK(fuzzing::writeFile(root + QStringLiteral("/readme.txt"), indexText));
    // The file numbers land where the index's family puts them.
    const StorageIndex layout = parseIndex(indexText);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = scpFilePath(root, layout.family, layout.filesPerDir, it.key());
        if (!path.isEmpty())
            FUZZ_CHECK(fuzzing::writeFile(path, it.value()));
    }

    if (flags & 1) {
        const TextDumpPlan plan = prepareTextDump(program, root);
        if (plan.status.ok())
            (void)runTextDump(program, plan);
        return 0;
    }
    QString found;
    if (!findStorageIn(program, root, &found).ok())
        return 0;
    const QString copy = program.temp() + QStringLiteral("/readme.txt");
    const StorageIndex index = readIndexFile(copy);
    if (!checkIndexHasRecords(index, copy).ok() || !index.usable())
        return 0;
    ScpReader reader(program.tmpda());
    const ReadOutcome outcome = reader.readRecords(index, found);
    FUZZ_CHECK(outcome.records.size() <= index.records.size());
    for (const RecordTableEntry &entry : outcome.records)
        FUZZ_CHECK(!entry.hasData || entry.pageCount > 0);
    return 0;
}
