// How a live type-B stream's record ends: whole pages of what the recorder sent, no page and no
// record without samples, the real end of the samples in the last page.
#include "assemblyfixture.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "protocoltestutil.h"
#include "wireless/recorderpackets.h"

#include <QtTest>

using namespace mirvale;
using namespace mirvale::recorder;
using wirelesstest::AssemblyFixture;
using wirelesstest::sampleBytes;
using AKind = AssemblyEvent::Kind;

class TstLiveStreamEnd : public QObject
{
    Q_OBJECT

private slots:
    void recordLength_data();
    void recordLength();
};

void TstLiveStreamEnd::recordLength_data()
{
    QTest::addColumn<int>("packets"); // of 100 sample bytes (1/3 s)
    QTest::addColumn<bool>("endPacket");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("seconds"); // length of the last record
    QTest::addColumn<int>("lastPageBytes");
    QTest::newRow("60 s, end packet") << 180 << true << 1 << 60 << 9000;
    QTest::newRow("60 s and one packet") << 181 << true << 1 << 90 << 100;
    QTest::newRow("2 s, reception ends") << 6 << false << 1 << 30 << 600;
    QTest::newRow("3600 s, end packet") << 10800 << true << 1 << 3600 << 9000;
}

void TstLiveStreamEnd::recordLength()
{
    QFETCH(int, packets);
    QFETCH(bool, endPacket);
    QFETCH(int, records);
    QFETCH(int, seconds);
    QFETCH(int, lastPageBytes);
    AssemblyFixture f;
    f.feed(startPacket(false, false, QByteArray(12, '\1')));
    for (int n = 0; n < packets; n += 30) {
        QByteArray stream;
        for (int k = n; k < qMin(packets, n + 30); ++k)
            stream += liveDataPacket(static_cast<quint8>(k), sampleBytes(100, k), 70, 2700, false);
        f.feed(stream);
    }
    if (endPacket)
        f.feed(liveEndPacket(static_cast<quint8>(packets)));
    else
        f.assembly->endReception();
    const auto rows = f.rows();
    QCOMPARE(rows.size(), records);
    QCOMPARE(rows.back().value("CLTime").toInt(), seconds);
    QCOMPARE(f.count(AKind::SegmentLost), 0);
    const QString file = f.dir.patientDir(f.patient.caseId) + "/" + rows.back().value("TFileName").toString() + ".dat";
    const int pages = recordfile::pageCount(file, kSingleLeadBlockSize);
    QCOMPARE(pages * 30, seconds);
    PageBlock last;
    QVERIFY(recordfile::readPage(file, 5, pages - 1, &last));
    QCOMPARE(int(last.header.dataLength), lastPageBytes);
    // The measured length reported for the record is what was sent.
    qint64 measured = 0;
    for (const auto &e : f.assembly->history())
        if (e.kind == AKind::RecordAdded || e.kind == AKind::RecordExtended)
            measured = e.measuredMs;
    QCOMPARE(measured, qint64(packets) * 1000 / 3);
}

QTEST_GUILESS_MAIN(TstLiveStreamEnd)
#include "tst_livestreamend.moc"
