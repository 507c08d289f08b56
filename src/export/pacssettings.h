#pragma once

#include "common/programdir.h"

#include <QString>

namespace mirvale {

// The PACS the window sends to, kept in lan/para.ini, section [PACS]: address=AET@HOST:PORT and
// calling=AET (the program's own AE title, MIRVALE when not set).
struct PacsSettings
{
    QString address;
    QString callingAeTitle = QStringLiteral("MIRVALE");

    static PacsSettings load(const ProgramDir &dir);
    // False with the reason when para.ini cannot be written.
    bool save(const ProgramDir &dir, QString *error = nullptr) const;
};

} // namespace mirvale
