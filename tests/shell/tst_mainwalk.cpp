// A walk through the main window as a user takes it. In every record state (no patient yet, a
// patient, a patient with all records of the list ticked, a type B single-lead record, a type D three-lead record, a type D record with SpO2, a
// live record) every command the window offers in that state is triggered: the actions of the
// menus, the tool bar and the window's keys, the buttons, boxes and tabs of the pages shown, and
// the commands of the context menus of its lists. Every dialog and message box is answered by the
// test: each command runs once with every question cancelled and, when it asked anything, once
// more with every question accepted. After each run the program must be alive, the toolkit must
// not have warned, no dialog may be left open, and the windows the command opened must close.
//
// The commands are found in the window itself, so a command added to the window is walked without
// anything to add here. MIRVALE_WALK_LANGUAGE (1 Chinese, 2 English, 3 Traditional Chinese) limits
// the walk to one language; without it all three are walked.
#include "reports/reportfixture.h"
#include "settings/ui/messages.h"
#include "shell/ui/patienttreecontroller.h"
#include "shell/ui/tform_main.h"
#include "store/schema.h"
#include "windowtestutil.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QLineEdit>
#include <QScrollBar>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>
#include <map>
#include <memory>
#include <typeinfo>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// ---------------------------------------------------------------------------------------------
// States of the window

enum class WalkState { NoPatient, Patient, PatientAllTicked, TypeB, TypeDThreeLead, TypeDSpo2, Live };

const std::pair<WalkState, const char *> kStates[] = {
    {WalkState::NoPatient, "no-patient"}, {WalkState::Patient, "patient"},
    {WalkState::PatientAllTicked, "patient-all-ticked"},
    {WalkState::TypeB, "typeB-single"},   {WalkState::TypeDThreeLead, "typeD-three-lead"},
    {WalkState::TypeDSpo2, "typeD-spo2"}, {WalkState::Live, "live"},
};

const std::pair<int, const char *> kLanguages[] = {
    {LanguagePack::Chinese, "zh_CN"}, {LanguagePack::English, "en"}, {LanguagePack::Traditional, "zh_TW"}};

QString stateName(WalkState state)
{
    for (const auto &s : kStates)
        if (s.first == state)
            return QLatin1String(s.second);
    return {};
}

// One program directory with the window on it. The patient holds one record of each kind; a
// record state selects its record through the tree.
struct WalkWindow
{
    ReportFixture fx;
    std::unique_ptr<TForm_Main> window;
    std::map<WalkState, int> cureOf;
    // Counts of patients and records and the window's visibility right after the set-up: a
    // command that changed them leaves a window that is set up anew for the next command.
    QString signature;

    ~WalkWindow() { window.reset(); }

    bool start(int language, WalkState state)
    {
        if (state == WalkState::NoPatient) {
            if (!fx.start(language))
                return false;
        } else {
            if (!fx.startWithPatient(language))
                return false;
            cureOf[WalkState::TypeB] = fx.addPagedRecord(1, 1, 11);
            cureOf[WalkState::TypeDThreeLead] = fx.addPagedRecord(3, 2, 13);
            cureOf[WalkState::TypeDSpo2] = fx.addPagedRecord(5, 3, 13, true);
            cureOf[WalkState::Live] = fx.addPagedRecord(5, 2, 11, false, 1);
            for (const auto &c : cureOf)
                if (c.second == 0)
                    return false;
        }
        // The updater beside the program, so that the update commands are offered.
        const QString updater = fx.ctx->dir.root() + QStringLiteral("/testmirvale");
        if (!QFile::copy(QStringLiteral(MIRVALE_TESTMIRVALE_EXE), updater))
            return false;
        window = showMainWindow(*fx.ctx);
        return window != nullptr;
    }

    QString currentSignature() const
    {
        const QVariant patients =
            fx.ctx->db().scalar(QStringLiteral("select count(*) from ") + schema::patientTable().name);
        const QVariant records =
            fx.ctx->db().scalar(QStringLiteral("select count(*) from ") + schema::cureInfoTable().name);
        return QStringLiteral("%1/%2/%3/%4")
            .arg(patients.toInt())
            .arg(records.toInt())
            .arg(window && window->isVisible())
            .arg(fx.ctx->lang.language());
    }
};

// ---------------------------------------------------------------------------------------------
// Names of widgets, so that a command found in one window is found again in a new one

QString segmentOf(const QObject *o)
{
    if (!o->objectName().isEmpty())
        return o->objectName();
    int index = 0;
    if (const QObject *parent = o->parent())
        for (const QObject *sibling : parent->children()) {
            if (sibling == o)
                break;
            if (sibling->metaObject() == o->metaObject())
                ++index;
        }
    return QStringLiteral("%1#%2").arg(QLatin1String(o->metaObject()->className())).arg(index);
}

QString pathOf(const QObject *o, const QObject *root)
{
    QStringList parts;
    for (; o && o != root; o = o->parent())
        parts.prepend(segmentOf(o));
    return parts.join(QLatin1Char('/'));
}

template <typename T> T *findByPath(QWidget *root, const QString &path)
{
    for (T *candidate : root->findChildren<T *>())
        if (pathOf(candidate, root) == path)
            return candidate;
    return nullptr;
}

// The text a user reads on a control, for the names of the commands.
QString shownText(QString text)
{
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('/'), QLatin1Char('|'));
    return text.simplified();
}

bool insideToolkitPart(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QTabBar *>(p) || qobject_cast<const QAbstractItemView *>(p) ||
            qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QHeaderView *>(p))
            return true;
    }
    return w->objectName().startsWith(QLatin1String("qt_"));
}

bool shownIn(const QWidget *w, const QWidget *root)
{
    return w->window() == root && w->isVisible() && w->isEnabled() && !insideToolkitPart(w, root);
}

// ---------------------------------------------------------------------------------------------
// Commands

enum class CommandKind { Action, Button, ComboItem, Tab, ContextAction, Slider, LineEntry, RowActivation };

// What a user does with a slider or scroll bar: to the start, one step on, to the end.
const std::pair<QAbstractSlider::SliderAction, const char *> kSliderMoves[] = {
    {QAbstractSlider::SliderToMaximum, "to the end"},
    {QAbstractSlider::SliderSingleStepSub, "one step back"},
    {QAbstractSlider::SliderToMinimum, "to the start"},
    {QAbstractSlider::SliderPageStepAdd, "one page on"},
};

struct Command
{
    CommandKind kind = CommandKind::Action;
    // Tabs chosen before the command, as (tab widget path, index) pairs.
    QList<QPair<QString, int>> tabs;
    QString target; // action name, widget path or tab widget path
    int index = -1; // combo item, tab index
    QString menuItem; // context command: the action's name or text
    QString id;
};

QString actionKey(const QAction *a)
{
    return a->objectName().isEmpty() ? shownText(a->text()) : a->objectName();
}

// The actions a user reaches in the window: the menu bar's menus and their submenus, the tool
// bar's buttons and their menus, and the window's own keys.
QList<QAction *> reachableActions(TForm_Main &window)
{
    QList<QAction *> found;
    std::function<void(QMenu *)> addMenu = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible() || !a->isEnabled())
                continue;
            if (a->menu())
                addMenu(a->menu());
            else if (!found.contains(a))
                found << a;
        }
    };
    for (QAction *title : window.menuBar()->actions())
        if (title->menu() && title->isVisible() && title->isEnabled())
            addMenu(title->menu());
    for (QToolBar *bar : window.findChildren<QToolBar *>())
        for (QAction *a : bar->actions()) {
            if (a->isSeparator() || qobject_cast<QWidgetAction *>(a) || !a->isVisible() || !a->isEnabled())
                continue;
            if (!found.contains(a))
                found << a;
            if (a->menu())
                addMenu(a->menu());
        }
    for (QAction *a : window.actions())
        if (a->isEnabled() && !a->isSeparator() && !found.contains(a))
            found << a;
    return found;
}

QString tabsText(const QList<QPair<QString, int>> &tabs, QWidget *root)
{
    QStringList parts;
    for (const auto &t : tabs) {
        auto *tw = findByPath<QTabWidget>(root, t.first);
        parts << (tw ? shownText(tw->tabText(t.second)) : QString::number(t.second));
    }
    return parts.join(QLatin1String(" > "));
}

// Where a user right-clicks a widget: its first row, or its middle.
QPoint contextPoint(QWidget *w, QWidget **receiver)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        *receiver = view->viewport();
        const QModelIndex first = view->model() ? view->model()->index(0, 0, view->rootIndex()) : QModelIndex();
        if (first.isValid())
            return view->visualRect(first).center();
        return view->viewport()->rect().center();
    }
    *receiver = w;
    return w->rect().center();
}

QMenu *openContextMenu(QWidget *w)
{
    QWidget *receiver = nullptr;
    const QPoint pos = contextPoint(w, &receiver);
    QTest::mouseClick(receiver, Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, receiver->mapToGlobal(pos));
    QCoreApplication::sendEvent(receiver, &event);
    QCoreApplication::processEvents();
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

void closePopups()
{
    for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i) {
        QApplication::activePopupWidget()->close();
        QCoreApplication::processEvents();
    }
}

// ---------------------------------------------------------------------------------------------
// The answers to dialogs

enum class Answer { Cancel, Accept };

class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(const QString &outputDir) : m_outputDir(outputDir)
    {
        m_timer.setInterval(40);
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::tick);
        m_timer.start();
    }

    Answer answer = Answer::Cancel;
    // Set while a command runs: popups it leaves open are closed and reported.
    bool commandRunning = false;
    QStringList answered;
    QStringList problems;

    void reset()
    {
        answered.clear();
        problems.clear();
        m_popupTicks = 0;
    }

private:
    void tick()
    {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            if (commandRunning && ++m_popupTicks > 25) {
                problems << QStringLiteral("a menu stayed open: %1").arg(pathOf(popup, nullptr));
                QMetaObject::invokeMethod(popup, "close", Qt::QueuedConnection);
                m_popupTicks = 0;
            }
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && commandRunning) {
            // A dialog that waits in exec() without being modal leaves the main window open to
            // every other command meanwhile: reported, and answered like the others.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog *>(w) && w->isVisible() && countAttempt(w, "walkModeless") == 25) {
                    problems << QStringLiteral("dialog %1 \"%2\" runs without being modal")
                                    .arg(QLatin1String(w->metaObject()->className()), shownText(w->windowTitle()));
                    modal = w;
                }
        }
        if (!modal || !modal->isVisible())
            return;
        if (auto *progress = qobject_cast<QProgressDialog *>(modal)) {
            // Work in progress is left to end by itself, within reason.
            if (countAttempt(progress, "walkProgress") > 3000) {
                problems << QStringLiteral("progress never ended: %1").arg(progress->windowTitle());
                QMetaObject::invokeMethod(progress, "cancel", Qt::QueuedConnection);
            }
            return;
        }
        // One answer at a time: the answer runs after this tick has returned, so that a dialog
        // the answer opens is answered in its turn.
        if (m_answering)
            return;
        const int attempt = countAttempt(modal, "walkAttempts") - 1;
        const QString title = QStringLiteral("%1 \"%2\"").arg(QLatin1String(modal->metaObject()->className()),
                                                                shownText(modal->windowTitle()));
        if (attempt == 0) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                answered << title + QStringLiteral(": ") + shownText(box->text());
            else
                answered << title;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (attempt >= 12) {
            problems << QStringLiteral("dialog would not close: %1").arg(title);
            QMetaObject::invokeMethod(modal, "hide", Qt::QueuedConnection);
            return;
        }
        if (attempt >= 8 || !dialog) {
            QMetaObject::invokeMethod(modal, "close", Qt::QueuedConnection);
            return;
        }
        if (attempt >= 4) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        m_answering = true;
        QPointer<QWidget> target(modal);
        QMetaObject::invokeMethod(
            this,
            [this, target] {
                m_answering = false;
                if (!target || !target->isVisible())
                    return;
                if (auto *box = qobject_cast<QMessageBox *>(target))
                    answerBox(box);
                else if (auto *files = qobject_cast<QFileDialog *>(target))
                    answerFiles(files);
                else if (auto *input = qobject_cast<QInputDialog *>(target))
                    answer == Answer::Accept ? input->accept() : input->reject();
                else if (auto *dialog = qobject_cast<QDialog *>(target))
                    answerDialog(dialog);
            },
            Qt::QueuedConnection);
    }

    // How many ticks have seen the widget in this role, this one included.
    static int countAttempt(QWidget *w, const char *role)
    {
        const int count = w->property(role).toInt() + 1;
        w->setProperty(role, count);
        return count;
    }

    void answerBox(QMessageBox *box)
    {
        const QList<QAbstractButton *> buttons = box->buttons();
        const auto withRole = [&](std::initializer_list<QMessageBox::ButtonRole> roles) -> QAbstractButton * {
            for (QMessageBox::ButtonRole role : roles)
                for (QAbstractButton *b : buttons)
                    if (box->buttonRole(b) == role)
                        return b;
            return nullptr;
        };
        QAbstractButton *chosen = nullptr;
        if (answer == Answer::Accept)
            chosen = withRole({QMessageBox::YesRole, QMessageBox::AcceptRole});
        else
            chosen = box->escapeButton() ? box->escapeButton()
                                         : withRole({QMessageBox::NoRole, QMessageBox::RejectRole});
        if (!chosen)
            chosen = box->defaultButton() ? box->defaultButton() : buttons.value(0);
        if (chosen)
            chosen->click();
        else
            box->close();
    }

    void answerFiles(QFileDialog *files)
    {
        if (answer == Answer::Cancel || files->fileMode() == QFileDialog::ExistingFile ||
            files->fileMode() == QFileDialog::ExistingFiles) {
            files->reject();
            return;
        }
        files->setDirectory(m_outputDir);
        if (files->fileMode() == QFileDialog::Directory) {
            files->selectFile(m_outputDir);
        } else {
            // A new file named after the first pattern of the chosen filter.
            static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
            const QRegularExpressionMatch m = pattern.match(files->selectedNameFilter());
            files->selectFile(QStringLiteral("walk-%1.%2").arg(++m_fileCount).arg(m.hasMatch() ? m.captured(1)
                                                                                           : QStringLiteral("out")));
        }
        static_cast<QDialog *>(files)->accept();
    }

    void answerDialog(QDialog *dialog)
    {
        if (answer == Answer::Cancel) {
            if (auto *buttons = dialog->findChild<QDialogButtonBox *>())
                for (QAbstractButton *b : buttons->buttons())
                    if (buttons->buttonRole(b) == QDialogButtonBox::RejectRole && b->isEnabled() && b->isVisible()) {
                        b->click();
                        return;
                    }
            dialog->reject();
            return;
        }
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>())
            for (QAbstractButton *b : buttons->buttons())
                if ((buttons->buttonRole(b) == QDialogButtonBox::AcceptRole ||
                     buttons->buttonRole(b) == QDialogButtonBox::YesRole) &&
                    b->isEnabled() && b->isVisible()) {
                    b->click();
                    return;
                }
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isDefault() && b->isEnabled() && b->isVisible() && b->window() == dialog) {
                b->click();
                return;
            }
        dialog->accept();
    }

    QString m_outputDir;
    QTimer m_timer;
    int m_popupTicks = 0;
    int m_fileCount = 0;
    bool m_answering = false;
};

// ---------------------------------------------------------------------------------------------
// Warnings of the toolkit's own

QStringList g_warnings;
bool g_recording = false;
QtMessageHandler g_previousHandler = nullptr;

bool fromToolkit(const QMessageLogContext &context, const QString &message)
{
    if (context.category && QLatin1String(context.category).startsWith(QLatin1String("qt.")))
        return true;
    // The toolkit's warnings name the class that speaks: "QWidget::setMinimumSize: ...",
    // "QLayout: Attempting to add ...", "QObject::connect: ...".
    static const QRegularExpression classSpeaks(QStringLiteral("^Q[A-Z][A-Za-z0-9]*(::|: )"));
    return classSpeaks.match(message).hasMatch();
}

void walkMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_recording && type != QtDebugMsg && type != QtInfoMsg && fromToolkit(context, message))
        g_warnings << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QList<QWidget *> shownWindows()
{
    QList<QWidget *> shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->inherits("QTipLabel"))
            shown << w;
    return shown;
}

int selectedLanguage()
{
    return qEnvironmentVariableIntValue("MIRVALE_WALK_LANGUAGE");
}

} // namespace

Q_DECLARE_METATYPE(WalkState)

class TstMainWalk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void walk_data();
    void walk();

private:
    // The window in the state, with its node selected through the tree; null on failure.
    TForm_Main *enterState(int language, WalkState state, QString *why);
    QList<Command> discover(TForm_Main &window);
    void discoverHere(TForm_Main &window, const QList<QPair<QString, int>> &tabs, QList<Command> &out);
    bool applyTabs(TForm_Main &window, const QList<QPair<QString, int>> &tabs);
    // Runs the command once; what went wrong is added to problems. False when it was not found.
    bool runCommand(TForm_Main &window, const Command &command, QStringList &problems);
    bool runCommandOnce(TForm_Main &window, const Command &command, QStringList &problems);
    void settle(QStringList &problems);

    QTemporaryDir m_output;
    std::unique_ptr<DialogAnswerer> m_answerer;
    std::unique_ptr<WalkWindow> m_current;
    int m_currentLanguage = 0;
    WalkState m_currentState = WalkState::NoPatient;
    bool m_dirty = true;
    std::map<std::pair<int, WalkState>, QList<Command>> m_commands;
};

void TstMainWalk::initTestCase()
{
    QVERIFY(m_output.isValid());
    // Real message boxes, answered by the walk.
    Messages::setUnattended(false);
    m_answerer = std::make_unique<DialogAnswerer>(m_output.path());
    g_previousHandler = qInstallMessageHandler(walkMessageHandler);
}

void TstMainWalk::cleanupTestCase()
{
    m_current.reset();
    m_answerer.reset();
    qInstallMessageHandler(g_previousHandler);
}

TForm_Main *TstMainWalk::enterState(int language, WalkState state, QString *why)
{
    if (!m_current || m_dirty || m_currentLanguage != language || m_currentState != state) {
        m_current.reset();
        QCoreApplication::processEvents();
        m_current = std::make_unique<WalkWindow>();
        m_currentLanguage = language;
        m_currentState = state;
        if (!m_current->start(language, state)) {
            *why = QStringLiteral("the window could not be set up");
            m_current.reset();
            return nullptr;
        }
        m_current->signature = m_current->currentSignature();
        m_dirty = false;
    }
    TForm_Main &window = *m_current->window;
    window.activateWindow();
    if (state == WalkState::NoPatient)
        return &window;
    QTreeWidgetItem *patient = patientNode(window, QStringLiteral("P-1"));
    if (!patient) {
        *why = QStringLiteral("the patient is not in the tree");
        return nullptr;
    }
    QTreeWidgetItem *node = patient;
    const bool patientState = state == WalkState::Patient || state == WalkState::PatientAllTicked;
    if (!patientState) {
        opened(patient);
        node = nullptr;
        for (int i = 0; i < patient->childCount(); ++i)
            if (TForm_Main::recordOf(patient->child(i)).CureNo == m_current->cureOf.at(state))
                node = patient->child(i);
        if (!node) {
            *why = QStringLiteral("the record is not in the tree");
            return nullptr;
        }
    }
    if (!selectNode(window, node)) {
        *why = QStringLiteral("selecting the node had no effect");
        return nullptr;
    }
    if (state == WalkState::PatientAllTicked) {
        // Every record of the list ticked, as the record-list commands then act on all of them.
        auto *all = window.findChild<QAbstractButton *>(QStringLiteral("chkSelectAll"));
        if (!all) {
            *why = QStringLiteral("the record list has no box to tick all records");
            return nullptr;
        }
        if (!all->isChecked())
            all->click();
    }
    QCoreApplication::processEvents();
    return &window;
}

bool TstMainWalk::applyTabs(TForm_Main &window, const QList<QPair<QString, int>> &tabs)
{
    for (const auto &t : tabs) {
        auto *tw = findByPath<QTabWidget>(&window, t.first);
        if (!tw || !tw->isVisible() || !tw->isTabEnabled(t.second))
            return false;
        tw->tabBar()->setCurrentIndex(t.second);
        QCoreApplication::processEvents();
    }
    return true;
}

void TstMainWalk::discoverHere(TForm_Main &window, const QList<QPair<QString, int>> &tabs, QList<Command> &out)
{
    const QString where = tabs.isEmpty() ? QString() : tabsText(tabs, &window) + QLatin1String(" > ");
    for (QAbstractButton *b : window.findChildren<QAbstractButton *>()) {
        if (!shownIn(b, &window))
            continue;
        auto *tool = qobject_cast<QToolButton *>(b);
        if (tool && tool->defaultAction())
            continue; // the tool bar's buttons: their actions are walked
        const QString path = pathOf(b, &window);
        bool known = false;
        for (const Command &c : out)
            known = known || (c.kind == CommandKind::Button && c.target == path);
        if (known)
            continue;
        if (tool && tool->menu()) {
            for (QAction *a : tool->menu()->actions())
                if (!a->isSeparator() && a->isVisible() && a->isEnabled()) {
                    Command c{CommandKind::ContextAction, tabs, path, -1, actionKey(a), {}};
                    c.id = where + QStringLiteral("menu of %1 > %2").arg(segmentOf(b), shownText(a->text()));
                    out << c;
                }
            if (tool->popupMode() == QToolButton::InstantPopup)
                continue;
        }
        Command c{CommandKind::Button, tabs, path, -1, {}, {}};
        c.id = where + QStringLiteral("button %1 \"%2\"").arg(segmentOf(b), shownText(b->text()));
        out << c;
    }
    for (QComboBox *box : window.findChildren<QComboBox *>()) {
        if (!shownIn(box, &window) || box->isEditable())
            continue;
        const QString path = pathOf(box, &window);
        bool known = false;
        for (const Command &c : out)
            known = known || (c.kind == CommandKind::ComboItem && c.target == path);
        if (known)
            continue;
        for (int i = 0; i < std::min(box->count(), 12); ++i) {
            Command c{CommandKind::ComboItem, tabs, path, i, {}, {}};
            c.id = where + QStringLiteral("box %1 = \"%2\"").arg(segmentOf(box), shownText(box->itemText(i)));
            out << c;
        }
    }
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (!shownIn(w, &window) || w->contextMenuPolicy() != Qt::CustomContextMenu)
            continue;
        const QString path = pathOf(w, &window);
        bool known = false;
        for (const Command &c : out)
            known = known || (c.kind == CommandKind::ContextAction && c.target == path);
        if (known)
            continue;
        QMenu *menu = openContextMenu(w);
        if (!menu)
            continue;
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled()) {
                Command c{CommandKind::ContextAction, tabs, path, -1, actionKey(a), {}};
                c.id = where + QStringLiteral("context menu of %1 > %2").arg(segmentOf(w), shownText(a->text()));
                out << c;
            }
        closePopups();
    }
    // Sliders and scroll bars of the window's own (those of lists and views scroll their view).
    for (QAbstractSlider *slider : window.findChildren<QAbstractSlider *>()) {
        if (!shownIn(slider, &window) || slider->minimum() == slider->maximum())
            continue;
        const QString path = pathOf(slider, &window);
        bool known = false;
        for (const Command &c : out)
            known = known || (c.kind == CommandKind::Slider && c.target == path);
        if (known)
            continue;
        for (int i = 0; i < int(std::size(kSliderMoves)); ++i) {
            Command c{CommandKind::Slider, tabs, path, i, {}, {}};
            c.id = where + QStringLiteral("slider %1 %2").arg(segmentOf(slider), QLatin1String(kSliderMoves[i].second));
            out << c;
        }
    }
    // Boxes a user types into and confirms with Enter.
    for (QLineEdit *edit : window.findChildren<QLineEdit *>()) {
        if (!shownIn(edit, &window) || edit->isReadOnly())
            continue;
        const QString path = pathOf(edit, &window);
        bool known = false;
        for (const Command &c : out)
            known = known || (c.kind == CommandKind::LineEntry && c.target == path);
        if (!known) {
            Command c{CommandKind::LineEntry, tabs, path, -1, {}, {}};
            c.id = where + QStringLiteral("entry %1 = 2, Enter").arg(segmentOf(edit));
            out << c;
        }
    }
    // A double click on the first row of every list, table and tree.
    for (QAbstractItemView *view : window.findChildren<QAbstractItemView *>()) {
        if (!shownIn(view, &window) || !view->model() || !view->model()->index(0, 0, view->rootIndex()).isValid())
            continue;
        const QString path = pathOf(view, &window);
        bool known = false;
        for (const Command &c : out)
            known = known || (c.kind == CommandKind::RowActivation && c.target == path);
        if (!known) {
            Command c{CommandKind::RowActivation, tabs, path, -1, {}, {}};
            c.id = where + QStringLiteral("double click on the first row of %1").arg(segmentOf(view));
            out << c;
        }
    }
    // Every tab of every tab widget shown here, and what its page shows.
    for (QTabWidget *tw : window.findChildren<QTabWidget *>()) {
        if (!shownIn(tw, &window))
            continue;
        const QString path = pathOf(tw, &window);
        bool chosen = false;
        for (const auto &t : tabs)
            chosen = chosen || t.first == path;
        if (chosen)
            continue;
        const int before = tw->currentIndex();
        for (int i = 0; i < tw->count(); ++i) {
            if (!tw->isTabEnabled(i) || !tw->isTabVisible(i))
                continue;
            Command c{CommandKind::Tab, tabs, path, i, {}, {}};
            c.id = where + QStringLiteral("tab \"%1\"").arg(shownText(tw->tabText(i)));
            out << c;
            tw->tabBar()->setCurrentIndex(i);
            QCoreApplication::processEvents();
            discoverHere(window, tabs + QList<QPair<QString, int>>{{path, i}}, out);
        }
        tw->tabBar()->setCurrentIndex(before);
        QCoreApplication::processEvents();
    }
}

QList<Command> TstMainWalk::discover(TForm_Main &window)
{
    QList<Command> commands;
    for (QAction *a : reachableActions(window)) {
        Command c{CommandKind::Action, {}, actionKey(a), -1, {}, {}};
        QString text = shownText(a->text());
        if (text.isEmpty())
            text = a->shortcut().toString(QKeySequence::NativeText);
        c.id = QStringLiteral("action %1 \"%2\"").arg(actionKey(a), text);
        commands << c;
    }
    discoverHere(window, {}, commands);
    return commands;
}

void TstMainWalk::settle(QStringList &problems)
{
    // Done when, for a while, no dialog, menu or progress is shown.
    int quiet = 0;
    QElapsedTimer clock;
    clock.start();
    while (quiet < 4) {
        QTest::qWait(25);
        bool busy = QApplication::activeModalWidget() || QApplication::activePopupWidget();
        for (QWidget *w : QApplication::topLevelWidgets())
            busy = busy || (qobject_cast<QProgressDialog *>(w) && w->isVisible());
        quiet = busy ? 0 : quiet + 1;
        if (clock.elapsed() > 180000) {
            problems << QStringLiteral("the command did not come to rest within three minutes");
            return;
        }
    }
}

bool TstMainWalk::runCommand(TForm_Main &window, const Command &command, QStringList &problems)
{
    // In the program an exception that leaves a command ends the process; here it is a failure
    // that names the command.
    try {
        return runCommandOnce(window, command, problems);
    } catch (const std::exception &e) {
        problems << QStringLiteral("the command threw %1: %2").arg(QLatin1String(typeid(e).name()),
                                                                     QString::fromLocal8Bit(e.what()));
    } catch (...) {
        problems << QStringLiteral("the command threw an exception");
    }
    closePopups();
    return true;
}

bool TstMainWalk::runCommandOnce(TForm_Main &window, const Command &command, QStringList &problems)
{
    if (!applyTabs(window, command.tabs))
        return false;
    QPointer<TForm_Main> alive(&window);
    const QList<QWidget *> before = shownWindows();
    g_warnings.clear();
    g_recording = true;
    m_answerer->commandRunning = true;
    struct Stop
    {
        DialogAnswerer &answerer;
        ~Stop()
        {
            answerer.commandRunning = false;
            g_recording = false;
        }
    } stop{*m_answerer};
    switch (command.kind) {
    case CommandKind::Action: {
        QAction *a = nullptr;
        for (QAction *candidate : reachableActions(window))
            if (actionKey(candidate) == command.target)
                a = candidate;
        if (!a)
            return false;
        a->trigger();
        break;
    }
    case CommandKind::Button: {
        auto *b = findByPath<QAbstractButton>(&window, command.target);
        if (!b || !b->isVisible() || !b->isEnabled())
            return false;
        b->click();
        break;
    }
    case CommandKind::ComboItem: {
        auto *box = findByPath<QComboBox>(&window, command.target);
        if (!box || !box->isVisible() || !box->isEnabled() || command.index >= box->count())
            return false;
        // As a choice from the box's list: the index changes and the choice is announced.
        box->setCurrentIndex(command.index);
        emit box->activated(command.index);
        emit box->textActivated(box->itemText(command.index));
        break;
    }
    case CommandKind::Tab: {
        auto *tw = findByPath<QTabWidget>(&window, command.target);
        if (!tw || !tw->isVisible() || !tw->isTabEnabled(command.index))
            return false;
        // Another tab first, so that choosing this one is a change.
        if (tw->currentIndex() == command.index)
            for (int i = 0; i < tw->count(); ++i)
                if (i != command.index && tw->isTabEnabled(i)) {
                    tw->tabBar()->setCurrentIndex(i);
                    QCoreApplication::processEvents();
                    break;
                }
        tw->tabBar()->setCurrentIndex(command.index);
        break;
    }
    case CommandKind::Slider: {
        auto *slider = findByPath<QAbstractSlider>(&window, command.target);
        if (!slider || !slider->isVisible() || !slider->isEnabled())
            return false;
        slider->triggerAction(kSliderMoves[command.index].first);
        break;
    }
    case CommandKind::LineEntry: {
        auto *edit = findByPath<QLineEdit>(&window, command.target);
        if (!edit || !edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
            return false;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("2"));
        QTest::keyClick(edit, Qt::Key_Return);
        break;
    }
    case CommandKind::RowActivation: {
        auto *view = findByPath<QAbstractItemView>(&window, command.target);
        if (!view || !view->isVisible() || !view->model())
            return false;
        const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
        if (!first.isValid())
            return false;
        const QPoint at = view->visualRect(first).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        break;
    }
    case CommandKind::ContextAction: {
        auto *w = findByPath<QWidget>(&window, command.target);
        if (!w || !w->isVisible())
            return false;
        QMenu *menu = nullptr;
        auto *tool = qobject_cast<QToolButton *>(w);
        if (tool && tool->menu()) {
            menu = tool->menu();
        } else {
            menu = openContextMenu(w);
        }
        QAction *a = nullptr;
        if (menu)
            for (QAction *candidate : menu->actions())
                if (actionKey(candidate) == command.menuItem && candidate->isEnabled())
                    a = candidate;
        if (!a) {
            closePopups();
            return false;
        }
        // As a user picks it: the menu closes, then the command runs.
        closePopups();
        a->trigger();
        break;
    }
    }
    settle(problems);
    if (!alive) {
        problems << QStringLiteral("the main window was destroyed");
        return true;
    }
    // Every window the command opened is closed again.
    for (QWidget *w : shownWindows()) {
        if (w == alive || before.contains(w))
            continue;
        const QString title = QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()),
                                                               shownText(w->windowTitle()));
        QPointer<QWidget> opened(w);
        w->close();
        QStringList closing;
        settle(closing);
        if (opened && opened->isVisible()) {
            problems << QStringLiteral("window %1 did not close").arg(title);
            opened->hide();
        }
    }
    for (const QString &w : std::as_const(g_warnings))
        problems << QStringLiteral("toolkit warning: %1").arg(w);
    problems << m_answerer->problems;
    return true;
}

void TstMainWalk::walk_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<WalkState>("state");
    QTest::addColumn<int>("command");

    const int only = selectedLanguage();
    for (const auto &language : kLanguages) {
        if (only != 0 && only != language.first)
            continue;
        for (const auto &state : kStates) {
            QString why;
            TForm_Main *window = enterState(language.first, state.first, &why);
            if (!window)
                qFatal("%s %s: %s", language.second, state.second, qUtf8Printable(why));
            const QList<Command> commands = discover(*window);
            m_commands[{language.first, state.first}] = commands;
            for (int i = 0; i < commands.size(); ++i)
                QTest::addRow("%s/%s/%s", language.second, state.second, qUtf8Printable(commands[i].id))
                    << language.first << state.first << i;
        }
    }
    // The rows set their windows up afresh.
    m_current.reset();
}

void TstMainWalk::walk()
{
    QFETCH(int, language);
    QFETCH(WalkState, state);
    QFETCH(int, command);
    const Command &c = m_commands.at({language, state}).at(command);

    QStringList problems;
    bool askedAnything = false;
    for (const Answer answer : {Answer::Cancel, Answer::Accept}) {
        if (answer == Answer::Accept && !askedAnything)
            break;
        QString why;
        m_answerer->reset();
        const bool reused = m_current && !m_dirty && m_currentLanguage == language && m_currentState == state;
        TForm_Main *window = enterState(language, state, &why);
        QVERIFY2(window, qPrintable(why));
        if (reused && !m_answerer->answered.isEmpty()) {
            // Work an earlier command left running (a port search, say) spoke up meanwhile: the
            // command runs in a window of its own instead.
            m_dirty = true;
            m_answerer->reset();
            window = enterState(language, state, &why);
            QVERIFY2(window, qPrintable(why));
        }
        QVERIFY2(m_answerer->answered.isEmpty(),
                 qPrintable(QStringLiteral("a dialog came up while the state was set up: ") +
                            m_answerer->answered.join(QLatin1String(", "))));
        m_answerer->reset();
        m_answerer->answer = answer;
        QStringList run;
        bool found = runCommand(*window, c, run);
        if (!found) {
            // A command that an earlier one in the same window switched off: tried once more in
            // a window set up afresh.
            m_dirty = true;
            window = enterState(language, state, &why);
            QVERIFY2(window, qPrintable(why));
            m_answerer->reset();
            m_answerer->answer = answer;
            found = runCommand(*window, c, run);
        }
        m_answerer->answer = Answer::Cancel;
        QVERIFY2(found, qPrintable(QStringLiteral("%1: not found in %2").arg(c.id, stateName(state))));
        askedAnything = askedAnything || !m_answerer->answered.isEmpty();
        const QString mode = answer == Answer::Accept ? QStringLiteral("accepted") : QStringLiteral("cancelled");
        if (!m_current->window || !m_current->window->isVisible()) {
            if (answer == Answer::Cancel)
                run << QStringLiteral("the main window closed although every question was cancelled");
            m_dirty = true;
        } else if (m_current->currentSignature() != m_current->signature) {
            m_dirty = true;
        }
        for (const QString &p : std::as_const(run))
            problems << QStringLiteral("[%1; asked: %2] %3")
                            .arg(mode, m_answerer->answered.join(QLatin1String(", ")), p);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(c.id + QLatin1String(": ") + problems.join(QLatin1String("\n  "))));
}

int main(int argc, char **argv)
{
    // Files the commands write by default (backups, exports) go to a home of the test's own.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstMainWalk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwalk.moc"
