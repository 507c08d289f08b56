// A backup file on restore: the first page block's header and the sidecar JSON beside it, as
// the restore reads them before it registers anything.
//
// Input: flags (bit 0 three-lead .EMK else .ESK; bits 1-6 the file's blocks less one), the
// sidecar's length (u16; 0xFFFF: no sidecar), the sidecar, then the first page block.

#include "archive/backup.h"
#include "archive/backupsidecar.h"
#include "fuzzinput.h"
#include "import/pageblock.h"

using namespace mirvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    fuzzing::Input in(data, size);
    const quint8 flags = in.u8();
    const bool threeLead = flags & 1;
    const int blocks = 1 + ((flags >> 1) & 0x3F);
    const quint16 sidecarLength = in.u16();
    const QByteArray sidecar = sidecarLength == 0xFFFF ? QByteArray() : in.bytes(sidecarLength);
    const int blockSize = threeLead ? kThreeLeadBlockSize : kSingleLeadBlockSize;
    QByteArray first = in.bytes(size_t(blockSize));
    // The restore refuses a file shorter than one block; the fuzzer's shorter inputs stand for
    // blocks whose remaining bytes are zero.
    first.append(QByteArray(blockSize - first.size(), '\0'));
    const qint64 fileSize = qint64(blocks) * blockSize;

    const RestoreHeader h = decodeRestoreHeader(first, threeLead, blocks);
    FUZZ_CHECK(h.head.Length == blocks * 30);
    FUZZ_CHECK(h.head.JH_reNo >= 0 && h.head.JH_reNo <= 16);
    if (recordFamily(h.deviceType) == RecordFamily::None || blockSizeForMode(h.head.Mode) != blockSize)
        return 0;
    if (sidecarLength == 0xFFFF)
        return 0;
    const BackupSidecar kept = parseBackupSidecar(sidecar, fileSize, first);
    if (kept.isValid()) {
        FUZZ_CHECK(blockSizeForMode(kept.row.Mode) > 0);
        FUZZ_CHECK(fileSize % blockSizeForMode(kept.row.Mode) == 0);
    } else if (kept.state == BackupSidecar::State::Damaged) {
        FUZZ_CHECK(!kept.reason.isEmpty());
    }
    return 0;
}
