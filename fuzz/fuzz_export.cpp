// The EDF+ and SCP-ECG writers, round trip: whatever record data file goes in, the export
// either refuses it or writes files that the independent readers of the export tests read back
// whole. Built once per format (FUZZ_EXPORT_FORMAT: 0 EDF+, 1 SCP-ECG).
//
// Input: mode (byte % 6), flags (bit 0 type D, bit 1 SpO2, bit 2 anonymised, bit 3 dates
// shifted, bit 4 the file as given instead of padded with zeros to whole blocks, bits 5-7
// result code), heart rate, then the record file's bytes (at most 9 pages are kept).

#include "export/edfwriter.h"
#include "export/exportreaders.h"
#include "fuzzinput.h"
#include "import/pageblock.h"
#include "records/recordunits.h"
#include "export/scpwriter.h"

#include <QDir>

using namespace mirvale;

#ifndef FUZZ_EXPORT_FORMAT
#define FUZZ_EXPORT_FORMAT 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    fuzzing::Input in(data, size);
    const int mode = in.u8() % 6;
    const quint8 flags = in.u8();
    const int heartRate = in.u8();
    const bool typeD = flags & 1;
    QByteArray file = in.rest();
    const int blockSize = blockSizeForMode(mode);
    int pages = 0;
    if (blockSize > 0) {
        file.truncate(qsizetype(9) * blockSize);
        pages = int((file.size() + blockSize - 1) / blockSize);
        if (!(flags & 16))
            file.append(QByteArray(qsizetype(pages) * blockSize - file.size(), '\0'));
    }
    const QString dir = fuzzing::workDir();
    const QString recordPath = dir + QStringLiteral("/record.dat");
    FUZZ_CHECK(fuzzing::writeFile(recordPath, file));

    ExportSource source;
    CureRow &r = source.record;
    r.CureNo = 3;
    r.IndexNo = 1;
    r.StarTime = QDateTime(QDate(2011, 3, 12), QTime(8, 5, 9));
    r.CLTime = 30 * pages;
    r.Mode = mode;
    r.JH_reNo = flags >> 5;
    r.JH_re = QStringLiteral("Sinus tachycardia");
    r.Hr = heartRate;
    r.TFileName = QStringLiteral("20110312-3");
    r.DeviceType = typeD ? kFamilyTypeD : kFamilyTypeB;
    if (typeD) {
        r.VersionType = (flags & 2) ? QStringLiteral("2.0") : QStringLiteral("1.2");
        r.Spo2Idx = (flags & 2) ? 1 : 0;
    }
    source.recordFile = recordPath;
    source.patient = {QStringLiteral("AB-12"), QStringLiteral("Zhang Wei"), 2, 45.0};
    ExportOptions options;
    options.anonymise = flags & 4;
    options.shiftDays = (flags & 8) ? -400 : 0;

#if FUZZ_EXPORT_FORMAT == 0
    options.format = ExportFormat::Edf;
    const QString target = dir + QStringLiteral("/out.edf");
    QFile::remove(target);
    const Expected<QString> written = edf::writeFile(source, target, options, {});
    if (!written)
        return 0;
    const exporttest::EdfFile back = exporttest::readEdf(*written);
    if (!back.error.isEmpty())
        std::fprintf(stderr, "EDF+ read back: %s\n", qPrintable(back.error));
    FUZZ_CHECK(back.error.isEmpty());
    FUZZ_CHECK(back.headerIsPrintableAscii);
    FUZZ_CHECK(back.records == 30 * pages);
#else
    options.format = ExportFormat::Scp;
    QDir(dir).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(dir));
    FUZZ_CHECK(fuzzing::writeFile(recordPath, file));
    const Expected<QStringList> written = scp::writeFiles(source, dir + QStringLiteral("/out"), options, {});
    if (!written)
        return 0;
    for (const QString &path : *written) {
        const exporttest::ScpFile back = exporttest::readScp(path);
        if (!back.error.isEmpty())
            std::fprintf(stderr, "SCP-ECG read back: %s\n", qPrintable(back.error));
        FUZZ_CHECK(back.error.isEmpty());
        FUZZ_CHECK(back.fileCrcOk);
        for (const auto &section : back.sections)
            FUZZ_CHECK(section.second.crcOk);
    }
#endif
    return 0;
}
