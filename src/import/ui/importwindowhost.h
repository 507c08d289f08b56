#pragma once

#include "import/registration.h"

#include <functional>
#include <optional>

namespace mirvale {

// What the import windows need of the main window. The main window fills it in, so these
// windows never depend on the main window's class.
struct ImportWindowHost
{
    // The patient of the tree's selected node (a record node gives its patient); none when
    // nothing is selected.
    std::function<std::optional<RegistrationPatient>()> selectedPatient;
    // Rebuilds the patient tree; with a patient, that patient is kept as the open one and
    // selected again.
    std::function<void(const std::optional<PatientRef> &keep)> rebuildTree;
    // Shows the patient window modally (the record dialog's "select patient" button).
    std::function<void()> choosePatient;
    // The automatic-search command of the main window (the source dialog's OK with
    // automatic search ticked).
    std::function<void()> automaticSearch;
};

} // namespace mirvale
