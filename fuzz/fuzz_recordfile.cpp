// A record data file (.dat, the import's .ECG scratch file, a restored backup) as every reader
// of it opens it: the viewer's page loading, the trend pages, the reports' trends, the export's
// page source, the check against the record's row and the import's read-back. The readers take
// the file's path, so the input is written to a file first.
//
// Input: mode (byte % 6: 0 stands for an unknown mode), flags (bit 0 version "1.2" else "2.0",
// bit 1 with SpO2, bit 2 type B, bit 3 a row that counts one page more than the file holds),
// then the file's bytes.

#include "export/pagesource.h"
#include "fuzzinput.h"
#include "import/recordfile.h"
#include "import/scpreader.h"
#include "reports/reportsource.h"
#include "viewer/pageloader.h"
#include "viewer/trendseries.h"

#include <QDateTime>

using namespace mirvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    fuzzing::Input in(data, size);
    const int mode = in.u8() % 6;
    const quint8 flags = in.u8();
    const QString version = (flags & 1) ? QStringLiteral("1.2") : QStringLiteral("2.0");
    const bool withSpo2 = flags & 2;
    const bool typeB = flags & 4;
    const QString path = fuzzing::workDir() + QStringLiteral("/record.dat");
    FUZZ_CHECK(fuzzing::writeFile(path, in.rest()));

    // The viewer.
    const int wholePages = recordfile::pageCount(path, blockSizeForMode(mode));
    const Expected<LoadedPage> first = loadPage(path, mode, 1, version);
    if (first) {
        FUZZ_CHECK(first->beats.size() <= size_t(kMaxPageBeats));
        for (int row = 0; row < 3; ++row)
            FUZZ_CHECK(first->row(row, 0).size() == size_t(kRowSamples));
        if (first->pageCount > 1)
            (void)loadPage(path, mode, first->pageCount, version);
    }
    // The trend pages.
    const Expected<TrendSeries> trends = loadTrendSeries(path, mode, version, withSpo2);
    if (trends) {
        (void)hrvOfWindow(path, mode, trends->recordStart, trends->wholeMin(), trends->wholeMax());
        (void)trendDisplayIndexes(trends->hrTimes, trends->hrValues, trends->wholeMin(), trends->wholeMax(), 200);
    }
    // The reports.
    (void)loadRecordTrends(path, mode, version, typeB, withSpo2);
    // The export.
    PageSource source;
    if (PageSource::open(source, path, mode)) {
        FUZZ_CHECK(wholePages == source.pageCount());
        PageBlock page;
        for (int k = 0; k < source.pageCount() && k < 64; ++k)
            if (!source.read(k, &page))
                break;
    }
    // The check of the file against its record's row, as every consumer opens it.
    RecordFileRow row;
    row.cureNo = 1;
    row.fileName = QStringLiteral("record");
    row.mode = mode;
    row.pageCount = (flags & 8) ? wholePages + 1 : wholePages;
    row.start = QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0));
    row.startIsLastPage = flags & 1;
    row.deviceType = typeB ? kFamilyTypeB : kFamilyTypeD;
    row.spo2 = withSpo2;
    const Expected<RecordFile, RecordFileError> checked = RecordFile::openForRow(path, row);
    if (checked) {
        FUZZ_CHECK(checked->pageCount() == row.pageCount);
        FUZZ_CHECK(!(flags & 8));
    }
    // The import's read-back of its scratch file.
    (void)readBackRecord(path, 1, mode, typeB ? ReaderKind::TypeB : ReaderKind::TypeDSpO2, version);
    return 0;
}
