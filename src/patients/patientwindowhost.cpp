/*
 * Finds, selects and scrolls to a patient among the top-level nodes of the host's tree, by Indexno
 * or by case ID, and climbs from the current node to its top-level patient node; the searches
 * return false when the tree or the patientOf reader has not been filled in.
 */
#include "patients/patientwindowhost.h"

#include <QTreeWidget>

namespace mirvale {

bool PatientWindowHost::selectPatient(int indexNo) const
{
    if (!tree || !patientOf)
        return false;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = tree->topLevelItem(i);
        if (patientOf(node).Indexno == indexNo) {
            node->setExpanded(true);
            tree->setCurrentItem(node);
            tree->scrollToItem(node);
            return true;
        }
        // Only the nodes passed before the match are collapsed; nodes after it keep their state.
        node->setExpanded(false);
    }
    return false;
}

bool PatientWindowHost::selectPatientByCaseId(const QString &caseId) const
{
    if (!tree || !patientOf)
        return false;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = tree->topLevelItem(i);
        if (patientOf(node).CaseID == caseId) {
            tree->setCurrentItem(node);
            tree->scrollToItem(node);
            return true;
        }
    }
    return false;
}

QTreeWidgetItem *PatientWindowHost::currentPatientNode() const
{
    QTreeWidgetItem *item = tree ? tree->currentItem() : nullptr;
    while (item && item->parent())
        item = item->parent();
    return item;
}

void PatientWindowHost::rebuild(TreeSelection rule) const
{
    if (rebuildTree)
        rebuildTree(rule);
}

} // namespace mirvale
