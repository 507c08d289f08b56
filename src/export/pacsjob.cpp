/*
 * Sends a batch of records to a PACS in two stages. First, each record is exported as DICOM into
 * its own subdirectory of one temporary directory. Then all exported files go to sendToPacs over a
 * single association. The per-file answers are matched back to record numbers by position, and
 * export failures are added as lines of their own. Progress runs over twice the record count, the
 * first half for exporting and the second for sending.
 */
#include "export/pacsjob.h"

#include <QDir>
#include <QTemporaryDir>

namespace mirvale {

int PacsJobResult::stored() const
{
    int n = 0;
    for (const Line &l : lines)
        n += l.stored ? 1 : 0;
    return n;
}

PacsJobResult sendRecordsToPacs(const std::vector<ExportSource> &sources, const PacsAddress &address,
                                const std::atomic<bool> *cancel, const std::function<void(int, int)> &progress)
{
    PacsJobResult result;
    // The scratch directory and everything exported into it are removed when it goes out of scope.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        result.error = QStringLiteral("cannot make a temporary directory: %1").arg(scratch.errorString());
        return result;
    }
    const int total = static_cast<int>(sources.size());
    ExportOptions options;
    options.format = ExportFormat::Dicom;
    QStringList files;
    QList<int> cureOf;
    for (int i = 0; i < total; ++i) {
        if (cancel && cancel->load()) {
            result.cancelled = true;
            return result;
        }
        const ExportSource &source = sources[static_cast<size_t>(i)];
        // A subdirectory per record, named by its index, keeps records with the same base name
        // from overwriting each other.
        const QString dir = scratch.filePath(QString::number(i));
        QDir().mkpath(dir);
        const auto written = exportRecord(source, dir, options);
        if (written) {
            files << written->first();
            // cureOf runs parallel to files, so answer i of the send belongs to record cureOf[i].
            cureOf << source.record.CureNo;
        } else {
            result.lines.push_back({source.record.CureNo, false, written.error().message});
        }
        if (progress)
            progress(i + 1, 2 * total);
    }
    if (files.isEmpty())
        return result;
    const auto sent = sendToPacs(address, files, 30, [&](int index, int) {
        if (progress)
            progress(total + index, 2 * total);
        // Returning false makes sendToPacs stop before the next file.
        return !(cancel && cancel->load());
    });
    if (!sent) {
        result.error = sent.error().message;
        return result;
    }
    for (size_t i = 0; i < sent->size(); ++i) {
        const SentObject &o = sent->at(i);
        result.lines.push_back({cureOf.at(static_cast<int>(i)), o.stored, o.reason});
        // Cancellation is reported only if it left some object unstored.
        result.cancelled = result.cancelled || (cancel && cancel->load() && !o.stored);
    }
    if (progress)
        progress(2 * total, 2 * total);
    return result;
}

} // namespace mirvale
