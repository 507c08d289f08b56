#pragma once

#include "export/pacssend.h"
#include "export/recordexport.h"

#include <atomic>
#include <vector>

namespace mirvale {

// Sends records to a PACS as the window does: each record's DICOM waveform is made in a
// temporary directory, then all go over one association. Reports what happened per object;
// a record that cannot be exported is a failed object of its own and the others still go.
struct PacsJobResult
{
    struct Line
    {
        int cureNo = 0;
        bool stored = false;
        QString reason;
    };
    std::vector<Line> lines;
    QString error; // the association failed: nothing was sent
    bool cancelled = false;
    int stored() const;
};

PacsJobResult sendRecordsToPacs(const std::vector<ExportSource> &sources, const PacsAddress &address,
                                const std::atomic<bool> *cancel = nullptr,
                                const std::function<void(int done, int total)> &progress = {});

} // namespace mirvale
