#pragma once

// Readers of exported files for the tests, written from the format rules and independent of
// the writers: an EDF+ header and data-record decoder with a TAL parser, and an SCP-ECG
// section walker that checks lengths and CRCs.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace exporttest {

struct EdfSignal
{
    QString label;
    QString dimension;
    double physicalMin = 0;
    double physicalMax = 0;
    int digitalMin = 0;
    int digitalMax = 0;
    int samplesPerRecord = 0;
    QString transducer;
    QString prefiltering;
};

struct EdfAnnotation
{
    double onset = 0;
    QString text;
};

struct EdfFile
{
    QString error; // empty when the file was read
    QByteArray patient;
    QByteArray recording;
    QByteArray startDate;
    QByteArray startTime;
    int headerBytes = 0;
    QByteArray reserved;
    int records = 0;
    double recordSeconds = 0;
    QList<EdfSignal> signalList;
    // Digital samples of each ordinary signal, all records joined.
    std::vector<std::vector<int>> samples;
    // Annotations other than the time-keeping ones, and each record's time-keeping onset.
    QList<EdfAnnotation> annotations;
    QList<double> recordOnsets;
    bool headerIsPrintableAscii = false;
};

EdfFile readEdf(const QString &path);

struct ScpSection
{
    int id = 0;
    quint32 length = 0;
    quint32 index = 0; // 1-based
    QByteArray bytes;  // the whole section, header included
    bool crcOk = false;
};

struct ScpFile
{
    QString error;
    bool fileCrcOk = false;
    quint32 declaredSize = 0;
    std::map<int, ScpSection> sections;                  // present sections by identifier
    std::map<int, std::pair<quint32, quint32>> pointers; // section 0: id -> (length, index)
    // Section 1 tags (the last value of each tag).
    std::map<int, QByteArray> tags;
    // Section 3 and 6.
    int leads = 0;
    QList<int> leadIds;
    QList<quint32> leadEnds;
    int avmNanovolts = 0;
    int sampleIntervalUs = 0;
    std::vector<std::vector<int>> samples;
};

ScpFile readScp(const QString &path);

// Runs Debian's biosig converter on a file; empty when it is not installed.
QString save2gdf();

} // namespace exporttest
