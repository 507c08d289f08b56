#pragma once

#include "shell/patienttree.h"

#include <QString>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace mirvale {

// What the patient windows need of the main window: its patient tree, how to read a node,
// how to rebuild the tree and how to show the record list. The main window fills it in, so
// the patient windows never depend on the main window's class.
struct PatientWindowHost
{
    QTreeWidget *tree = nullptr;
    std::function<TUserRec(const QTreeWidgetItem *)> patientOf;
    std::function<bool(const QTreeWidgetItem *)> isRecordNode;
    std::function<void(TreeSelection)> rebuildTree;
    std::function<void()> showRecordList;
    // Shows the record count of the patient in the main window's record-list status bar.
    std::function<void(const QString &)> showRecordCount;

    // Selects the patient's node: the tree is searched from the top, each patient node passed
    // on the way is collapsed, the matching node is expanded and selected. False if none.
    bool selectPatient(int indexNo) const;
    // Selects the patient node with this case ID.
    bool selectPatientByCaseId(const QString &caseId) const;
    // The patient node of the current tree node (a record's parent); nullptr if none.
    QTreeWidgetItem *currentPatientNode() const;
    void rebuild(TreeSelection rule) const;
};

} // namespace mirvale
