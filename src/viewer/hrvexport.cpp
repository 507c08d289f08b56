#include "viewer/hrvexport.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "import/pageblock.h"
#include "records/recordunits.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

namespace mirvale {

namespace {

constexpr double kSecond = 1.0 / 86400.0;

Error hrvError(const QString &path, const QString &what)
{
    return Error{QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), what)};
}

QByteArray timeText(double days)
{
    return formatDateTime(fromDayCount(days), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
}

QByteArray figure(bool has, double value, int decimals)
{
    return has ? QByteArray::number(value, 'f', decimals) : QByteArray();
}

} // namespace

Expected<HrvAnalysis> hrvAnalysisOfWindow(const QString &path, int mode, double recordStart, double start,
                                          double end)
{
    const int blockSize = blockSizeForMode(mode);
    if (blockSize == 0)
        return hrvError(path, QStringLiteral("unknown record mode %1").arg(mode));
    QFile file(path);
    QString error;
    if (!openRegularFile(file, &error))
        return Error{error};
    const qint64 pages = file.size() / blockSize;
    const double page = kPageSeconds * kSecond;
    const qint64 firstPage =
        std::clamp<qint64>(static_cast<qint64>(std::floor((start - recordStart) / page)), 0, pages);
    const qint64 lastPage =
        std::clamp<qint64>(static_cast<qint64>(std::ceil((end - recordStart) / page - 1e-9)) - 1, -1, pages - 1);
    const int stride = isThreeLeadMode(mode) ? 3 : 1;
    const int sampleBytes = sampleAreaSizeForMode(mode);
    std::vector<std::vector<quint16>> words;
    QByteArray area(sampleBytes, '\0');
    for (qint64 k = firstPage; k <= lastPage; ++k) {
        if (!file.seek(k * blockSize + kPageHeaderSize) || file.read(area.data(), sampleBytes) != sampleBytes)
            return hrvError(path, QStringLiteral("page %1 cannot be read").arg(k + 1));
        std::vector<quint16> w(static_cast<size_t>(sampleBytes / 2));
        const auto *d = reinterpret_cast<const uchar *>(area.constData());
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = static_cast<quint16>(d[2 * i] | (d[2 * i + 1] << 8));
        words.push_back(std::move(w));
    }
    std::vector<HrvPage> hrvPages;
    for (size_t i = 0; i < words.size(); ++i)
        hrvPages.push_back({recordStart + static_cast<double>(firstPage + static_cast<qint64>(i)) * page,
                            words[i].data(), static_cast<int>(words[i].size()), stride});
    return analyseHrv(hrvPages);
}

QByteArray hrvCsv(const HrvAnalysis &a, double windowStart, double windowEnd)
{
    const HrvFigures &f = a.figures;
    QByteArray out;
    const auto line = [&out](const char *name, const QByteArray &value) {
        out += name;
        out += ',';
        out += value;
        out += '\n';
    };
    line("window_start", timeText(windowStart));
    line("window_end", timeText(windowEnd));
    line("beats", QByteArray::number(static_cast<qulonglong>(a.beats.size())));
    line("nn_intervals", QByteArray::number(f.nnCount));
    line("analysed_s", QByteArray::number(a.nnSeconds, 'f', 3));
    line("mean_nn_ms", figure(f.hasMean(), f.meanNn, 1));
    line("sdnn_ms", figure(f.hasSdnn(), f.sdnn, 1));
    line("rmssd_ms", figure(f.hasDifferences(), f.rmssd, 1));
    line("pnn50_pct", figure(f.hasDifferences(), f.pnn50, 1));
    out += "\ntime,rr_ms,class,included,reason\n";
    for (const HrvBeat &b : a.beats) {
        out += timeText(b.time);
        out += ',';
        if (b.hasRr)
            out += QByteArray::number(b.rrMs, 'f', 1);
        out += b.flagged ? ",flagged," : ",normal,";
        out += b.status == HrvBeatStatus::Included ? "yes," : "no,";
        out += hrvBeatReason(b.status);
        out += '\n';
    }
    return out;
}

Expected<int> exportHrvCsv(const QString &path, const HrvAnalysis &analysis, double windowStart, double windowEnd)
{
    QString error;
    if (!writeFileAtomically(path, hrvCsv(analysis, windowStart, windowEnd), &error))
        return Error{error};
    return static_cast<int>(analysis.beats.size());
}

} // namespace mirvale
