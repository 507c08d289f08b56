#pragma once

#include "records/patientrecords.h"
#include "records/patienttree.h"

#include <QObject>
#include <memory>
#include <optional>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirvale {

struct AppContext;

// How the record nodes of one rebuild write their times.
struct RecordTextStyle
{
    QString dateFormat;
    QChar dateSeparator;
    QChar timeSeparator;
};

// The main window's patient tree: fills it from the database, selects patients, and keeps the
// open patient of the context. Only this class writes the open patient; the other windows ask
// it (through their hosts) to select or keep one.
class PatientTreeController : public QObject
{
    Q_OBJECT

public:
    PatientTreeController(AppContext &ctx, QTreeWidget *tree, QObject *parent);

    enum class Filled { Patients, Empty, Failed };
    // Rebuilds the tree from the database and selects a node by the rule. A database that cannot
    // be read shows one node with the reason, in the language in force.
    Filled rebuild(TreeSelection rule);
    // Rebuilds with the patient kept as the open one and selected again.
    Filled rebuildKeeping(const PatientRef &patient);
    // Makes the record nodes of a patient node whose branch has not been opened yet (opening
    // it does so too). False, with a node that tells the reason, if the records cannot be read.
    bool fillRecordNodes(QTreeWidgetItem *patientNode);
    // The same with the patient's records already read (its record list has them).
    void fillRecordNodes(QTreeWidgetItem *patientNode, std::vector<TuserFileRec> records);

    // Selects the patient's node: the tree is searched from the top, each patient node passed
    // on the way is collapsed, the matching node is expanded and selected. False if none.
    bool selectPatient(int indexNo);
    // Selects the patient node with this case ID.
    bool selectPatientByCaseId(const QString &caseId);
    // The patient node of the current node (a record's parent); nullptr if none.
    QTreeWidgetItem *currentPatientNode() const;
    std::optional<TUserRec> currentPatient() const;
    // The patient shown after the current one, else the one before it.
    std::optional<TUserRec> neighbourOfCurrent() const;
    // The patient whose page is shown becomes the open patient.
    void setOpenPatient(const TUserRec &patient);
    // Names the open patient for the next rebuild by its Indexno alone; -1 forgets it.
    void setOpenPatientIndexNo(int indexNo);
    QString lastError() const { return m_error; }

    static TUserRec patientOf(const QTreeWidgetItem *item);
    static TuserFileRec recordOf(const QTreeWidgetItem *item);
    // Replaces the record a record node carries (its remark changed).
    static void setRecordOf(QTreeWidgetItem *item, const TuserFileRec &record);
    static bool isPatientNode(const QTreeWidgetItem *item);
    static bool isRecordNode(const QTreeWidgetItem *item);
    // The index of the node's picture in the tree's image list.
    static int imageIndexOf(const QTreeWidgetItem *item);

signals:
    // The tree's current node changed (after a short delay, so that arrow keys run smoothly).
    void currentNodeChanged();
    void currentPatientChanged(const mirvale::TUserRec &patient);

private:
    // A node that tells the database's reason, in the language in force; kept as the last error.
    QTreeWidgetItem *failureNode(const Error &error);
    // True, once, for a patient node whose record nodes are not made yet; from then on it counts
    // as opened.
    static bool startOpening(QTreeWidgetItem *patientNode);
    void addRecordNodes(QTreeWidgetItem *patientNode, std::vector<TuserFileRec> records);

    AppContext &m_ctx;
    QTreeWidget *m_tree;
    QTimer *m_changeDelay;
    QString m_error;
    std::shared_ptr<const RecordTextStyle> m_recordStyle;
};

} // namespace mirvale
