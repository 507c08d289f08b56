/*
 * Fills and drives the main window's patient tree: top-level patient nodes from loadPatientTree,
 * record children added under a patient later, and helpers that find, select and read nodes. Nodes
 * are ComputedItem subclasses that keep their struct and compute text, picture, kind and data when
 * asked, so node data is read back through patientOf and recordOf via the kRoleData role. A
 * current-item change starts a 10 ms single-shot timer whose timeout emits currentNodeChanged.
 * Besides the tree, the controller reads and writes the open patient in the shared AppContext.
 */
#include "shell/ui/patienttreecontroller.h"

#include "common/datetimes.h"
#include "records/appcontext.h"
#include "records/displaytexts.h"
#include "records/recordqueries.h"
#include "shell/ui/treeimages.h"

#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

namespace mirvale {

namespace {

// The roles start at Qt::UserRole so they never clash with Qt's own; kind, data and image index
// are each read through data() on column 0.
constexpr int kRoleKind = Qt::UserRole;
constexpr int kRoleData = Qt::UserRole + 1;
constexpr int kRoleImage = Qt::UserRole + 2;
enum NodeKind { PatientNode = 1, RecordNode = 2, FailureNode = 3 };

// A node that gives its text, picture and data when asked, so that ten thousand patients and
// their records are made without a time formatted or a value stored for each. What a caller
// sets on the node is kept and given back as on any node.
class ComputedItem : public QTreeWidgetItem
{
public:
    ComputedItem() : QTreeWidgetItem(QTreeWidgetItem::UserType) {}

    QVariant data(int column, int role) const override
    {
        QVariant set = QTreeWidgetItem::data(column, role);
        // A value a caller stored, or any column other than 0, wins over the computed one, so
        // setting DisplayRole, for example, fixes the text from then on.
        if (column != 0 || set.isValid())
            return set;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // The text is formatted on first display and cached; a null string marks it as not
            // computed, which forgetText restores.
            if (m_text.isNull())
                m_text = nodeText();
            return m_text;
        case Qt::DecorationRole:
            return treeImage(imageIndex());
        case kRoleKind:
            return kind();
        case kRoleData:
            return nodeData();
        case kRoleImage:
            return imageIndex();
        default:
            return set;
        }
    }

protected:
    virtual int kind() const = 0;
    virtual QString nodeText() const = 0;
    virtual QVariant nodeData() const = 0;
    virtual int imageIndex() const = 0;
    void forgetText() { m_text = QString(); }

private:
    mutable QString m_text;
};

class PatientItem : public ComputedItem
{
public:
    explicit PatientItem(TUserRec patient) : m_patient(std::move(patient)) {}

private:
    int kind() const override { return PatientNode; }
    QString nodeText() const override { return patientNodeText(m_patient); }
    QVariant nodeData() const override { return QVariant::fromValue(m_patient); }
    // The current patient node has its own picture. It is asked for, not stored: a change of
    // the current node then changes no node data, and the tree need not measure itself anew
    // (the view repaints the old and the new current row all the same).
    int imageIndex() const override
    {
        const QTreeWidget *tree = treeWidget();
        return tree && tree->currentItem() == this ? ImagePatientSelected : ImagePatient;
    }

    TUserRec m_patient;
};

class RecordItem : public ComputedItem
{
public:
    RecordItem(TuserFileRec record, std::shared_ptr<const RecordTextStyle> style)
        : m_record(std::move(record)), m_style(std::move(style))
    {}

    void setData(int column, int role, const QVariant &value) override
    {
        // Only a TuserFileRec on kRoleData replaces the record, drops the cached text and makes
        // the view repaint through emitDataChanged; anything else is stored as on a plain node and
        // then overrides the computed value.
        if (column == 0 && role == kRoleData && value.canConvert<TuserFileRec>()) {
            m_record = value.value<TuserFileRec>();
            forgetText();
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    int kind() const override { return RecordNode; }
    QString nodeText() const override
    {
        return recordNodeText(m_record, m_style->dateFormat, m_style->dateSeparator, m_style->timeSeparator);
    }
    QVariant nodeData() const override { return QVariant::fromValue(m_record); }
    int imageIndex() const override { return recordImageIndex(m_record.DeviceType, m_record.Mode); }

    TuserFileRec m_record;
    // All record nodes made after one rebuild share one style object, so the date format and
    // separators are read once per rebuild.
    std::shared_ptr<const RecordTextStyle> m_style;
};

} // namespace

PatientTreeController::PatientTreeController(AppContext &ctx, QTreeWidget *tree, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_tree(tree), m_changeDelay(new QTimer(this))
{
    setObjectName(QStringLiteral("PatientTreeController"));
    m_changeDelay->setSingleShot(true);
    // Each currentItemChanged restarts the single-shot timer, so a burst of changes within 10 ms
    // gives a single currentNodeChanged.
    m_changeDelay->setInterval(10);
    connect(m_changeDelay, &QTimer::timeout, this, &PatientTreeController::currentNodeChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, m_changeDelay, qOverload<>(&QTimer::start));
    // A patient's record nodes are made when its branch is first opened (by the user, a
    // selection or a caller): an archive of a hundred thousand records shows at once.
    connect(m_tree, &QTreeWidget::itemExpanded, this,
            qOverload<QTreeWidgetItem *>(&PatientTreeController::fillRecordNodes));
}

PatientTreeController::Filled PatientTreeController::rebuild(TreeSelection rule)
{
    // Blocking the tree's signals keeps clear() and the new current item from firing
    // currentItemChanged and itemExpanded; the steps those would start are done by hand below.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    m_error.clear();
    // Without a ready database the tree stays empty and no failure node is added.
    if (!m_ctx.databaseReady)
        return Filled::Empty;
    Expected<std::vector<PatientBranch>> branches = loadPatientTree(m_ctx.db());
    if (!branches) {
        // A read error shows as a single failure node, whose message also goes to m_error.
        m_tree->addTopLevelItem(failureNode(branches.error()));
        return Filled::Failed;
    }
    if (branches->empty())
        return Filled::Empty;
    m_recordStyle = std::make_shared<const RecordTextStyle>(
        RecordTextStyle{m_ctx.dates.display, systemDateSeparator(), systemTimeSeparator()});
    // The nodes are made apart from the tree and handed over in one step: a node already in
    // the tree makes the view measure itself again at every change.
    QList<QTreeWidgetItem *> nodes;
    nodes.reserve(static_cast<qsizetype>(branches->size()));
    QTreeWidgetItem *keep = nullptr;
    for (PatientBranch &branch : *branches) {
        // The match is taken before the patient is moved into its node; if several matched, keep
        // would end as the last of them.
        const bool kept = branch.patient.Indexno == m_ctx.patient.indexNo;
        auto *node = new PatientItem(std::move(branch.patient));
        // A branch with records shows its expander before its record nodes are made.
        if (branch.recordCount > 0)
            node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        nodes << node;
        if (kept)
            keep = node;
    }
    m_tree->addTopLevelItems(nodes);
    // nodes is not empty here, since an empty result returned earlier.
    QTreeWidgetItem *last = nodes.constLast();
    QTreeWidgetItem *select = nullptr;
    switch (rule) {
    case TreeSelection::First:
        select = m_tree->topLevelItem(0);
        break;
    case TreeSelection::Last:
        select = last;
        break;
    case TreeSelection::Keep:
        // Keep selects the open patient only while a reselect request is set; with none, or when
        // the open patient is not in the tree, nothing is selected and no currentNodeChanged
        // follows.
        if (!m_ctx.reselectRequest.isEmpty())
            select = keep;
        break;
    case TreeSelection::Current:
        // Current selects the open patient whenever it is in the tree, whatever the reselect
        // request.
        select = keep;
        break;
    }
    if (select) {
        // The selected patient's branch is opened when its page shows; its records are there
        // from the start.
        fillRecordNodes(select);
        // Signals are still blocked, so setCurrentItem emits nothing; starting the timer by hand
        // gives the one currentNodeChanged.
        m_tree->setCurrentItem(select);
        m_changeDelay->start();
    }
    return Filled::Patients;
}

QTreeWidgetItem *PatientTreeController::failureNode(const Error &error)
{
    m_error = error.message;
    // The text is the language's dbReadFail entry, a space and the error message; the tooltip
    // repeats it for messages wider than the tree.
    auto *node = new QTreeWidgetItem({m_ctx.text(QStringLiteral("dbReadFail")) + QLatin1Char(' ') + m_error});
    // Only the kind role is set, to FailureNode, so isPatientNode and isRecordNode are both false
    // for it.
    node->setData(0, kRoleKind, FailureNode);
    node->setToolTip(0, node->text(0));
    return node;
}

bool PatientTreeController::fillRecordNodes(QTreeWidgetItem *patientNode)
{
    // true also when there is nothing to do: a node that is not a patient, or a branch already
    // opened.
    if (!startOpening(patientNode))
        return true;
    // startOpening has already marked the branch opened, so a branch left empty here, or whose
    // read fails below, is not read again on its next expansion.
    if (!m_ctx.databaseReady)
        return false;
    Expected<std::vector<TuserFileRec>> records = patientRecords(m_ctx.db(), patientOf(patientNode));
    if (!records) {
        // The failure is shown as a child under the patient.
        patientNode->addChild(failureNode(records.error()));
        return false;
    }
    addRecordNodes(patientNode, std::move(*records));
    return true;
}

void PatientTreeController::fillRecordNodes(QTreeWidgetItem *patientNode, std::vector<TuserFileRec> records)
{
    // Records the caller already has are used as given, without a database read, and only for an
    // unopened branch.
    if (startOpening(patientNode))
        addRecordNodes(patientNode, std::move(records));
}

bool PatientTreeController::startOpening(QTreeWidgetItem *patientNode)
{
    // An unopened branch is the one that shows its expander without children.
    if (!isPatientNode(patientNode) || patientNode->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
        return false;
    // Switching the policy marks the branch opened before any child exists; from now on its
    // expander shows only when it has children.
    patientNode->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return true;
}

void PatientTreeController::addRecordNodes(QTreeWidgetItem *patientNode, std::vector<TuserFileRec> records)
{
    QList<QTreeWidgetItem *> children;
    children.reserve(static_cast<qsizetype>(records.size()));
    for (TuserFileRec &record : records)
        children << new RecordItem(std::move(record), m_recordStyle);
    patientNode->addChildren(children);
}

PatientTreeController::Filled PatientTreeController::rebuildKeeping(const PatientRef &patient)
{
    // Only the PatientRef part of the open patient is replaced; its other fields keep their
    // values.
    static_cast<PatientRef &>(m_ctx.patient) = patient;
    // A non-empty reselectRequest is what lets TreeSelection::Keep select this patient.
    m_ctx.reselectRequest = QStringLiteral("import");
    return rebuild(TreeSelection::Keep);
}

bool PatientTreeController::selectPatient(int indexNo)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = m_tree->topLevelItem(i);
        if (isPatientNode(node) && patientOf(node).Indexno == indexNo) {
            // Expanding fires itemExpanded, which makes the record nodes if the branch was
            // unopened.
            node->setExpanded(true);
            m_tree->setCurrentItem(node);
            m_tree->scrollToItem(node);
            return true;
        }
        // Every patient before the match is collapsed; those after it are left as they are.
        node->setExpanded(false);
    }
    return false;
}

bool PatientTreeController::selectPatientByCaseId(const QString &caseId)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = m_tree->topLevelItem(i);
        if (isPatientNode(node) && patientOf(node).CaseID == caseId) {
            // Unlike selectPatient, this neither expands nor collapses any branch.
            m_tree->setCurrentItem(node);
            m_tree->scrollToItem(node);
            return true;
        }
    }
    return false;
}

QTreeWidgetItem *PatientTreeController::currentPatientNode() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    // From a record node the walk climbs to its patient; a top-level failure node gives nullptr.
    while (item && item->parent())
        item = item->parent();
    return isPatientNode(item) ? item : nullptr;
}

std::optional<TUserRec> PatientTreeController::currentPatient() const
{
    const QTreeWidgetItem *node = currentPatientNode();
    if (!node)
        return std::nullopt;
    return patientOf(node);
}

std::optional<TUserRec> PatientTreeController::neighbourOfCurrent() const
{
    QTreeWidgetItem *node = currentPatientNode();
    if (!node)
        return std::nullopt;
    const int position = m_tree->indexOfTopLevelItem(node);
    // topLevelItem gives nullptr outside the list, so the next patient is preferred and the
    // previous one is used only for the last; with three patients and the third current, the
    // second is returned, and with one patient nothing.
    if (QTreeWidgetItem *after = m_tree->topLevelItem(position + 1))
        return patientOf(after);
    if (QTreeWidgetItem *before = m_tree->topLevelItem(position - 1))
        return patientOf(before);
    return std::nullopt;
}

void PatientTreeController::setOpenPatient(const TUserRec &patient)
{
    static_cast<PatientRef &>(m_ctx.patient) = patient.ref();
    // The sex is stored as the text the current language gives for it.
    m_ctx.patient.sexText = m_ctx.lang.sexText(patient.Sex);
    m_ctx.patient.age = patient.Age;
    emit currentPatientChanged(patient);
}

void PatientTreeController::setOpenPatientIndexNo(int indexNo)
{
    // A negative index clears the whole open patient; any other value changes only indexNo and
    // keeps the rest.
    if (indexNo < 0)
        m_ctx.patient = OpenPatient{};
    else
        m_ctx.patient.indexNo = indexNo;
}

TUserRec PatientTreeController::patientOf(const QTreeWidgetItem *item)
{
    // A null node, or one whose data is not a TUserRec, gives a default TUserRec with Indexno 0.
    return item ? item->data(0, kRoleData).value<TUserRec>() : TUserRec{};
}

TuserFileRec PatientTreeController::recordOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kRoleData).value<TuserFileRec>() : TuserFileRec{};
}

void PatientTreeController::setRecordOf(QTreeWidgetItem *item, const TuserFileRec &record)
{
    // The data goes through RecordItem::setData, which replaces the record and repaints the node;
    // other nodes are left alone.
    if (isRecordNode(item))
        item->setData(0, kRoleData, QVariant::fromValue(record));
}

bool PatientTreeController::isPatientNode(const QTreeWidgetItem *item)
{
    return item && item->data(0, kRoleKind).toInt() == PatientNode;
}

bool PatientTreeController::isRecordNode(const QTreeWidgetItem *item)
{
    return item && item->data(0, kRoleKind).toInt() == RecordNode;
}

int PatientTreeController::imageIndexOf(const QTreeWidgetItem *item)
{
    // -1 marks a null node.
    return item ? item->data(0, kRoleImage).toInt() : -1;
}

} // namespace mirvale
