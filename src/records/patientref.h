#pragma once

#include <QString>

namespace mirvale {

// A patient as the operations on its records name it: the key, the ID that names its directory
// below ECGData, and the name for messages.
struct PatientRef
{
    int indexNo = 0;
    QString caseId;
    QString name;
};

} // namespace mirvale
