#pragma once

#include <QDateTime>
#include <QString>

namespace mirvale {

// The state of the open record, one per program run: what the record is, which page and
// window are shown, and the navigation state of the page bars and the thumbnail page.
struct RecordView
{
    QString recordFile; // ECGData/<CaseID>/<TFileName>.dat
    int mode = 0;
    int deviceType = 0;
    int recordType = 0;
    int filterMode = 0;
    QString version;
    int spo2Flag = 0;     // forced to 0 for type B records
    int pageCount = 0;    // whole page blocks in the record file
    int currentPage = 1;  // 1-based; 0 = none chosen on the thumbnail page
    int windowOffset = 0; // first sample of the 10-second window of a three-lead page, 0..3000
    QDateTime pageStart;
    QDateTime windowStart;
    quint8 leadCode = 0;
    quint8 averageHeartRate = 0;
    int firstThumbnailPage = 1;
    bool thumbnailsFilled = false;

    bool isOpen() const { return mode != 0; }
    bool threeLead() const { return mode == 2 || mode == 3; }
    // Type B texts and counters apply to single-lead type B records only.
    bool typeBResults() const;
    bool isLive() const;
    // 15 pages on a thumbnail screen, 5 for three-lead records.
    int pagesPerThumbnailScreen() const { return threeLead() ? 5 : 15; }
    int thumbnailScreens() const;
};

// A firmware version text as a number: up to the second point, the digits before the first
// point the whole part and those after it a decimal fraction ("2.21" 2.21, "2.2.1" 2.2,
// "2.10" 2.1, "" 0).
double versionNumber(const QString &version);

// The lead name of a single-lead type D page: "V", "V1".."V6" up to version 2.21, else "II",
// "I", "III"; a lead code outside the list gives an empty text.
QString singleLeadName(const QString &version, int leadCode);

} // namespace mirvale
