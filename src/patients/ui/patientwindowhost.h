#pragma once

#include "records/patientrecords.h"
#include "records/patienttree.h"

#include <QString>
#include <functional>
#include <optional>

namespace mirvale {

// What the patient windows need of the main window's patient tree and pages. The main window
// fills it in, so the patient windows never depend on the main window's class or its widgets.
struct PatientWindowHost
{
    // The patient of the tree's selected node (a record node gives its patient).
    std::function<std::optional<TUserRec>()> currentPatient;
    // The patient shown after the selected one, else the one before it.
    std::function<std::optional<TUserRec>()> neighbourOfCurrent;
    // Selects a patient's node; false when the tree has none such.
    std::function<bool(int indexNo)> selectPatient;
    std::function<bool(const QString &caseId)> selectPatientByCaseId;
    // Rebuilds the tree and selects by the rule. With an Indexno, that patient is the open one
    // for the rule (-1: none is open any more).
    std::function<void(TreeSelection, std::optional<int> openIndexNo)> rebuildTree;
    std::function<void()> showRecordList;
    // Shows the record count of the patient in the main window's record-list status bar.
    std::function<void(const QString &)> showRecordCount;
};

} // namespace mirvale
