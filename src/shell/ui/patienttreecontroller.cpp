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

constexpr int kRoleKind = Qt::UserRole;
constexpr int kRoleData = Qt::UserRole + 1;
constexpr int kRoleImage = Qt::UserRole + 2;
enum NodeKind { PatientNode = 1, RecordNode = 2, FailureNode = 3 };

void setNodeImage(QTreeWidgetItem *item, int index)
{
    item->setIcon(0, treeImage(index));
    item->setData(0, kRoleImage, index);
}

// How the record nodes of one rebuild write their times.
struct RecordTextStyle
{
    QString dateFormat;
    QChar dateSeparator;
    QChar timeSeparator;
};

// A record node: it carries its record and gives its text, picture and data when asked, so that
// a tree of a hundred thousand records is made without formatting a time or storing a value for
// each. What a caller sets on the node is kept and given back as on any node.
class RecordItem : public QTreeWidgetItem
{
public:
    RecordItem(TuserFileRec record, std::shared_ptr<const RecordTextStyle> style)
        : QTreeWidgetItem(QTreeWidgetItem::UserType), m_record(std::move(record)), m_style(std::move(style))
    {}

    QVariant data(int column, int role) const override
    {
        QVariant set = QTreeWidgetItem::data(column, role);
        if (column != 0 || set.isValid())
            return set;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (m_text.isNull())
                m_text = recordNodeText(m_record, m_style->dateFormat, m_style->dateSeparator, m_style->timeSeparator);
            return m_text;
        case Qt::DecorationRole:
            return treeImage(imageIndex());
        case kRoleKind:
            return int(RecordNode);
        case kRoleData:
            return QVariant::fromValue(m_record);
        case kRoleImage:
            return imageIndex();
        default:
            return set;
        }
    }

    void setData(int column, int role, const QVariant &value) override
    {
        if (column == 0 && role == kRoleData && value.canConvert<TuserFileRec>()) {
            m_record = value.value<TuserFileRec>();
            m_text = QString();
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    int imageIndex() const { return recordImageIndex(m_record.DeviceType, m_record.Mode); }

    TuserFileRec m_record;
    std::shared_ptr<const RecordTextStyle> m_style;
    mutable QString m_text;
};

} // namespace

PatientTreeController::PatientTreeController(AppContext &ctx, QTreeWidget *tree, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_tree(tree), m_changeDelay(new QTimer(this))
{
    setObjectName(QStringLiteral("PatientTreeController"));
    m_changeDelay->setSingleShot(true);
    m_changeDelay->setInterval(10);
    connect(m_changeDelay, &QTimer::timeout, this, &PatientTreeController::currentNodeChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *previous) {
                if (isPatientNode(previous))
                    setNodeImage(previous, ImagePatient);
                if (isPatientNode(current))
                    setNodeImage(current, ImagePatientSelected);
                m_changeDelay->start();
            });
}

PatientTreeController::Filled PatientTreeController::rebuild(TreeSelection rule)
{
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    m_error.clear();
    if (!m_ctx.databaseReady)
        return Filled::Empty;
    Expected<std::vector<PatientBranch>> branches = loadPatientTree(m_ctx.db());
    if (!branches) {
        m_error = branches.error().message;
        auto *node =
            new QTreeWidgetItem(m_tree, {m_ctx.text(QStringLiteral("dbReadFail")) + QLatin1Char(' ') + m_error});
        node->setData(0, kRoleKind, FailureNode);
        node->setToolTip(0, node->text(0));
        return Filled::Failed;
    }
    if (branches->empty())
        return Filled::Empty;
    const auto style = std::make_shared<const RecordTextStyle>(
        RecordTextStyle{m_ctx.dates.display, systemDateSeparator(), systemTimeSeparator()});
    // The nodes are made apart from the tree and handed over in one step: a node already in
    // the tree makes the view measure itself again at every change.
    QList<QTreeWidgetItem *> nodes;
    nodes.reserve(static_cast<qsizetype>(branches->size()));
    QTreeWidgetItem *keep = nullptr;
    for (PatientBranch &branch : *branches) {
        auto *node = new QTreeWidgetItem(QStringList{patientNodeText(branch.patient)});
        node->setData(0, kRoleKind, PatientNode);
        node->setData(0, kRoleData, QVariant::fromValue(branch.patient));
        setNodeImage(node, ImagePatient);
        QList<QTreeWidgetItem *> children;
        children.reserve(static_cast<qsizetype>(branch.records.size()));
        for (TuserFileRec &record : branch.records)
            children << new RecordItem(std::move(record), style);
        node->addChildren(children);
        nodes << node;
        if (branch.patient.Indexno == m_ctx.patient.indexNo)
            keep = node;
    }
    m_tree->addTopLevelItems(nodes);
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
        if (!m_ctx.reselectRequest.isEmpty())
            select = keep;
        break;
    case TreeSelection::Current:
        select = keep;
        break;
    }
    if (select) {
        m_tree->setCurrentItem(select);
        setNodeImage(select, ImagePatientSelected);
        m_changeDelay->start();
    }
    return Filled::Patients;
}

PatientTreeController::Filled PatientTreeController::rebuildKeeping(const PatientRef &patient)
{
    static_cast<PatientRef &>(m_ctx.patient) = patient;
    m_ctx.reselectRequest = QStringLiteral("import");
    return rebuild(TreeSelection::Keep);
}

bool PatientTreeController::selectPatient(int indexNo)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = m_tree->topLevelItem(i);
        if (isPatientNode(node) && patientOf(node).Indexno == indexNo) {
            node->setExpanded(true);
            m_tree->setCurrentItem(node);
            m_tree->scrollToItem(node);
            return true;
        }
        node->setExpanded(false);
    }
    return false;
}

bool PatientTreeController::selectPatientByCaseId(const QString &caseId)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = m_tree->topLevelItem(i);
        if (isPatientNode(node) && patientOf(node).CaseID == caseId) {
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
    if (QTreeWidgetItem *after = m_tree->topLevelItem(position + 1))
        return patientOf(after);
    if (QTreeWidgetItem *before = m_tree->topLevelItem(position - 1))
        return patientOf(before);
    return std::nullopt;
}

void PatientTreeController::setOpenPatient(const TUserRec &patient)
{
    static_cast<PatientRef &>(m_ctx.patient) = patient.ref();
    m_ctx.patient.sexText = m_ctx.lang.sexText(patient.Sex);
    m_ctx.patient.age = patient.Age;
    emit currentPatientChanged(patient);
}

void PatientTreeController::setOpenPatientIndexNo(int indexNo)
{
    if (indexNo < 0)
        m_ctx.patient = OpenPatient{};
    else
        m_ctx.patient.indexNo = indexNo;
}

TUserRec PatientTreeController::patientOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kRoleData).value<TUserRec>() : TUserRec{};
}

TuserFileRec PatientTreeController::recordOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kRoleData).value<TuserFileRec>() : TuserFileRec{};
}

void PatientTreeController::setRecordOf(QTreeWidgetItem *item, const TuserFileRec &record)
{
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
    return item ? item->data(0, kRoleImage).toInt() : -1;
}

} // namespace mirvale
