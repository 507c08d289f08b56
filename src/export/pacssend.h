#pragma once

#include "common/expected.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace mirvale {

// Sending DICOM files to a PACS with C-STORE (DCMTK's store user), one association for all of
// them. An association the PACS refuses or cannot be reached is a failure of the whole send;
// an object the PACS does not store is reported with its own reason and the others still go.

struct PacsAddress
{
    QString calledAeTitle;  // the PACS's AE title
    QString host;
    int port = 0;
    QString callingAeTitle = QStringLiteral("MIRVALE");

    // "AET@HOST:PORT"; the reason when the text is not one. AE titles: 1 to 16 characters of
    // printable ASCII without a backslash; the port 1 to 65535.
    static Expected<PacsAddress> parse(const QString &text);
    static bool isValidAeTitle(const QString &title);
    QString toString() const; // "AET@HOST:PORT"
};

struct SentObject
{
    QString path;
    QString sopInstanceUid;
    bool stored = false;
    int status = -1;  // the DIMSE status of the PACS's answer; -1 when none came
    QString reason;   // why the object was not stored, or the warning it was stored with
};

// Called before each file with its number (from 0) and the count; returning false stops the
// send (the files not sent are reported as not sent).
using SendProgress = std::function<bool(int index, int total)>;

// Sends the files over one association. The result lists every file in order; an error only
// when no association was made (unreachable, refused, no storage class accepted).
Expected<std::vector<SentObject>> sendToPacs(const PacsAddress &address, const QStringList &files,
                                             int timeoutSeconds = 30, const SendProgress &progress = {});

} // namespace mirvale
