/*
 * Builds the program's main window and routes its commands. The window holds menus and a tool bar,
 * a left column with the tree of patients and their records over a description pane, and a right
 * stack. The stack shows a hint when there are no patients, else the patient pages or the record
 * pages. Selecting a tree node fills the patient page and record list, or opens the record in the
 * viewer. Commands from menus, tool bar and record list go to helpers made on first use (patient
 * windows, import dialogs, wireless commands) or per call (archive, reports, export, PACS); these
 * reach the tree only through callbacks. Order matters: the constructor makes actions, menus, tool
 * bar and central area, then reads the layout file. runMirvale calls restoreWindowPlacement before
 * show, and the first show runs FormShow. Every exit path sets m_closing so the final close is
 * accepted without asking.
 */
#include "shell/ui/tform_main.h"

#include "archive/ui/archivecommands.h"
#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/waitcursor.h"
#include "export/ui/exportdialog.h"
#include "export/ui/exportrunner.h"
#include "export/pacssettings.h"
#include "export/ui/pacssenddialog.h"
#include "export/ui/pacssendrunner.h"
#include "import/ui/importdialogs.h"
#include "patients/ui/patientwindows.h"
#include "records/displaytexts.h"
#include "records/recordqueries.h"
#include "reports/reportsource.h"
#include "reports/ui/reportlauncher.h"
#include "settings/qttranslations.h"
#include "settings/systemsettings.h"
#include "settings/ui/manualopening.h"
#include "settings/ui/messages.h"
#include "settings/ui/tform_about.h"
#include "settings/ui/tform_proxy.h"
#include "settings/ui/tform_sysset.h"
#include "settings/ui/tform_updnote.h"
#include "settings/ui/windowtexts.h"
#include "settings/updatecheck.h"
#include "shell/linkserver_handover.h"
#include "shell/ui/patientpage.h"
#include "shell/ui/patienttreecontroller.h"
#include "shell/ui/recordlisttab.h"
#include "shell/ui/treeimages.h"
#include "shell/windowlayout.h"
#include "spo2/ui/tform_eventset.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/tframe_recall.h"
#include "viewer/ui/trendpages.h"
#include "wireless/linkserversupervisor.h"
#include "wireless/ui/wirelesscommands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// Left pane width used when the layout file holds no usable width; it also gives the default
// share, 241 / 1272 ≈ 0.1895, used when maximized.
constexpr int kLeftPanelWidth = 241;
// Starting height of the description pane; the tree gets the rest, 713 − 240 = 473 pixels, until a
// saved splitter state replaces it.
constexpr int kEcgInfoHeight = 240;
// Lower bound for both panes of Splitter_m, for a stored width and for every drag or resize clamp.
constexpr int kMinLeftWidth = 150;
// Lower bound for the tree height and for the description pane in Splitter_user.
constexpr int kMinEcgInfoHeight = 100;
// Client size the window is built for: the constructor adds the menu bar and tool bar heights on
// top of the height.
constexpr int kClientWidth = 1272;
constexpr int kClientHeight = 713;

// Keys of the layout file.
const QString kKeyGeometry = QStringLiteral("Form_Main/geometry");
// The left pane width in pixels, as last set in a window that was not maximized.
const QString kKeyLeftWidth = QStringLiteral("Form_Main/Splitter_m");
// The left pane's share of the splitter's total, written with four decimals and used while
// maximized.
const QString kKeyLeftShare = QStringLiteral("Form_Main/Splitter_m_share");
// Raw bytes of QSplitter::saveState for the tree and description split.
const QString kKeyUserSplitter = QStringLiteral("Form_Main/Splitter_user");
// Record list column widths as text, turned to and from a list by columnWidthsText and
// columnWidthsFromText.
const QString kKeyRecordColumns = QStringLiteral("Form_Main/RLView_JL");

// A parented frame carrying an object name, so lookups by name, such as the text bindings in
// applyLanguage, can reach it.
QFrame *panel(QWidget *parent, const QString &name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    return f;
}

} // namespace

// Steps run in a fixed order: menus and tool bar fetch actions by object name, so createActions
// must come first, and createToolBar needs PMnu_help from createMenus. The resize needs ToolBar1,
// and restoreLayout needs the splitters and record list that createCentralArea makes. m_handover
// is built in the initializer list because the body uses it at once.
TForm_Main::TForm_Main(AppContext &ctx, QWidget *parent)
    : QMainWindow(parent), m_ctx(ctx), m_handover(std::make_unique<LinkServerHandover>(ctx.dir))
{
    setObjectName(QStringLiteral("Form_Main"));
    // A fixed title until applyLanguage, at the first showing, replaces it with the language
    // file's title and the version, when there is a language file.
    setWindowTitle(QStringLiteral("心电数据管理系统 "));
    setWindowIcon(treeImage(ImagePatient));

    // Each of these four builds on the objects the one before it made; swapping them makes
    // action() or the member pointers null.
    createActions();
    createMenus();
    createToolBar();
    createCentralArea();
    // The window has no status line; QMainWindow would otherwise create an empty one.
    statusBar()->hide();

    // Main-window creation: the hand-over files of the link server.
    m_handover->deleteDevComIni();
    m_ctx.lang.load(m_ctx.dir);
    m_handover->writeCloseFlag();
    // These controls are created hidden by createMenus and createToolBar (N5 is the separator
    // above N_Wifi) and are made visible only here.
    action(QStringLiteral("N_Wifi"))->setVisible(true);
    action(QStringLiteral("N5"))->setVisible(true);
    CheckBox1->setVisible(true);
    action(QStringLiteral("TBtn_DrawWifi"))->setVisible(true);
    // A link server still running from an earlier start gets a close request before the device
    // file is removed and before the supervisor starts its own.
    if (LinkServerHandover::serverRunning())
        LinkServerHandover::sendCloseRequest(1);
    m_handover->deleteDevIni();

    // Timer_end and Timer_chkBt: the link server is restarted and its port awaited.
    m_supervisor = new LinkServerSupervisor(ctx.dir, this);
    // One switch for the three wireless entry points: menu item, tool button and check box.
    connect(m_supervisor, &LinkServerSupervisor::controlsEnabledChanged, this, &TForm_Main::setWirelessControlsEnabled);
    // Once the server has published its port, the manual connect button and port list have no
    // further use and are hidden.
    connect(m_supervisor, &LinkServerSupervisor::portPublished, this, [this] {
        SBtn_connect->setVisible(false);
        CBox_com->setVisible(false);
    });
    // Both go through wireless(), so the first click creates the WirelessCommands object.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { wireless().CheckBox1Click(); });
    connect(SBtn_connect, &QToolButton::clicked, this, [this] { wireless().SBtn_connectClick(); });

    // The update checker owns its timers; naming them makes them reachable by object name like the
    // rest of the window.
    m_update = new UpdateCheck(m_ctx.dir, this);
    m_update->Timer_endUpdate->setObjectName(QStringLiteral("Timer_endUpdate"));
    m_update->Timer_update->setObjectName(QStringLiteral("Timer_update"));
    // Both update commands change together: the menu item and the help-button entry are separate
    // actions with the same slot.
    connect(m_update, &UpdateCheck::updateCommandsEnabled, this, [this](bool enabled) {
        action(QStringLiteral("mnuUpdate"))->setEnabled(enabled);
        action(QStringLiteral("N_update"))->setEnabled(enabled);
    });
    // A failed connection opens the proxy window, whose recheck runs the update check again.
    connect(m_update, &UpdateCheck::connectFailed, this, &TForm_Main::showProxyWindow);
    connect(m_update, &UpdateCheck::noUpdateSource, this, [this] {
        // Message titles come from key Form_Main of section Form_main in the language file.
        Messages::information(this, m_ctx.text(QStringLiteral("updNoSource")),
                              m_ctx.lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
    });
    connect(m_update, &UpdateCheck::newestVersion, this, [this] {
        Messages::information(this, m_ctx.text(QStringLiteral("verNewest")),
                              m_ctx.lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
    });
    connect(m_update, &UpdateCheck::newerVersion, this, &TForm_Main::showUpdateNote);
    connect(m_update, &UpdateCheck::checkFailed, this, [this](const QString &reason) {
        Messages::warning(this, m_ctx.text(QStringLiteral("connectFail")) + QStringLiteral("\n") + reason,
                          m_ctx.lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
    });

    // The height adds the bars' preferred heights, so the central area gets about 713 pixels; for
    // example, bars of 22 and 48 pixels give a window 783 pixels high.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height() + ToolBar1->sizeHint().height());
    // Centred on the primary screen's free area; with no screen the window keeps the position Qt
    // gives it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Only splitter sizes and columns are restored here; the saved geometry waits for
    // restoreWindowPlacement.
    restoreLayout();
}

// Reads the layout file into m_layout, which stays alive so saveLayout writes back through the
// same object. A value that fails to parse or is out of range falls back to the built-in default;
// a file that cannot be read is only logged.
void TForm_Main::restoreLayout()
{
    m_layout = std::make_unique<LayoutMemory>(m_ctx.dir);
    QString error;
    if (!m_layout->load(&error))
        qWarning("window layout not read: %s", qUtf8Printable(error));
    bool ok = false;
    const int left = m_layout->text(kKeyLeftWidth).toInt(&ok);
    // Worked cases: stored "300" gives 300, "120" is below 150 and gives 241, and text that does
    // not parse gives 241.
    m_leftWidth = ok && left >= kMinLeftWidth ? left : kLeftPanelWidth;
    const double share = m_layout->text(kKeyLeftShare).toDouble(&ok);
    // The share must lie strictly between 0 and 1; "0", "1.2" or text that does not parse all give
    // 241 / 1272.
    m_leftShare = ok && share > 0 && share < 1 ? share : double(kLeftPanelWidth) / kClientWidth;
    // The sizes sum to 1272; QSplitter spreads any difference from its real width in proportion to
    // these values.
    Splitter_m->setSizes({m_leftWidth, kClientWidth - m_leftWidth});
    // Without the key the 473 / 240 split from createCentralArea stays.
    if (m_layout->contains(kKeyUserSplitter))
        Splitter_user->restoreState(m_layout->value(kKeyUserSplitter));
    m_recordList->setUserColumnWidths(columnWidthsFromText(m_layout->text(kKeyRecordColumns)));
}

// Uses the saved geometry when restoreGeometry accepts it, else computes a placement on the
// primary screen. It must run before the first show so that keepOnScreen, queued by FormShow, is
// armed.
void TForm_Main::restoreWindowPlacement()
{
    // keepOnScreen does nothing unless this flag was set here.
    m_keepOnScreen = true;
    if (m_layout->contains(kKeyGeometry) && restoreGeometry(m_layout->value(kKeyGeometry)))
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is not known before the first showing: a title bar and thin borders.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    const QMargins frame(4, titleBar, 4, 4);
    // placeWindow receives the free screen area, the window size and the frame estimate, and
    // returns a rectangle and whether to maximize instead.
    const WindowPlacement placement = placeWindow(screen->availableGeometry(), size(), frame);
    setGeometry(placement.geometry);
    if (placement.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Runs once, queued after the first showing, and moves or maximizes a window whose real frame does
// not fit the screen it is on. It does nothing for maximized, full-screen or hidden windows, or
// when restoreWindowPlacement never ran.
void TForm_Main::keepOnScreen()
{
    const QScreen *shown = screen();
    if (!m_keepOnScreen || !shown || isMaximized() || isFullScreen() || !isVisible())
        return;
    const QRect available = shown->availableGeometry();
    // frameGeometry includes the title bar and borders, which are known only after the window
    // manager has framed the window.
    const QRect frame = frameGeometry();
    if (fitsInside(frame, available))
        return;
    const QRect inner = geometry();
    // The real border widths: if the frame's left edge is at 100 and the client area's at 104, the
    // left margin is 4.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    const WindowPlacement placement = placeWindow(available, size(), margins);
    setGeometry(placement.geometry);
    if (placement.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Writes all five layout keys through m_layout and saves the file; a failed write is logged and
// reported as false.
bool TForm_Main::saveLayout()
{
    // QWidget::saveGeometry stores the normal geometry together with the maximized state.
    m_layout->setValue(kKeyGeometry, saveGeometry());
    // m_leftWidth is the last width chosen while not maximized, not necessarily the width shown
    // now.
    m_layout->setText(kKeyLeftWidth, QString::number(m_leftWidth));
    // Four decimals: a share of 0.18951 is stored as "0.1895".
    m_layout->setText(kKeyLeftShare, QString::number(m_leftShare, 'f', 4));
    m_layout->setValue(kKeyUserSplitter, Splitter_user->saveState());
    m_layout->setText(kKeyRecordColumns, columnWidthsText(m_recordList->userColumnWidths()));
    QString error;
    if (!m_layout->save(&error)) {
        qWarning("window layout not written: %s", qUtf8Printable(error));
        return false;
    }
    return true;
}

TForm_Main::~TForm_Main() = default;

// Every action is a child of the window with an object name, which is how action() and the text
// bindings find it. A null slot leaves the action unconnected, as for TB_SavRec, N_Wifi and
// N_savRec; A_refresh connects its own lambda.
QAction *TForm_Main::makeAction(const QString &name, const QString &text, void (TForm_Main::*slot)())
{
    auto *a = new QAction(text, this);
    a->setObjectName(name);
    if (slot)
        connect(a, &QAction::triggered, this, slot);
    return a;
}

// findChild searches all descendants and returns null when no action has the name; every name
// passed here must be one created in createActions.
QAction *TForm_Main::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

void TForm_Main::createActions()
{
    // One action's definition: icon is an index for toolImage, and -1 for menu actions, whose loop
    // sets no icon.
    struct Def
    {
        const char *name;
        const char *text;
        void (TForm_Main::*slot)();
        int icon;
    };
    const Def defs[] = {
        {"TB_ReadInfo", "读取心电记录", &TForm_Main::TB_ReadInfoClick, ToolReadDevice},
        {"TB_readDiskInfo", "Import", &TForm_Main::TB_readDiskInfoClick, ToolImport},
        {"TBtn_DrawWifi", "无线接收", &TForm_Main::TBtn_DrawWifiClick, ToolWireless},
        {"TB_Exit", "退出系统", &TForm_Main::TB_ExitClick, ToolExit},
        {"TB_CreatUser", "用户信息", &TForm_Main::TB_CreatUserClick, ToolPatients},
        {"TB_EcgInfo", "EcgInfo", &TForm_Main::TB_EcgInfoClick, ToolRecordList},
        {"TB_DelUser", "删除用户", &TForm_Main::TB_DelUserClick, ToolDeletePatient},
        {"TB_FindUser", "查找用户", &TForm_Main::TB_FindUserClick, ToolFindPatient},
        {"TB_DelRec", "删除治疗记录", &TForm_Main::TB_DelRecClick, ToolDeleteRecord},
        {"TB_SavRec", "另存为图片", nullptr, ToolSavePicture},
        {"TB_PrintRec", "打印记录", &TForm_Main::TB_PrintRecClick, ToolPrintRecord},
        {"TB_PrintECG", "打印所有ECG", &TForm_Main::TB_PrintECGClick, ToolPrintAll},
        {"TB_Config", "系统设置", &TForm_Main::TB_ConfigClick, ToolSettings},
        {"TB_Event", "事件设置", &TForm_Main::TB_EventClick, ToolEventSettings},
        {"TB_Help", "关于系统", &TForm_Main::mnuAboutClick, ToolHelp},
    };
    for (const Def &d : defs) {
        QAction *a = makeAction(QLatin1String(d.name), QString::fromUtf8(d.text), d.slot);
        // The tool bar shows icons only, so the text doubles as the tooltip.
        a->setToolTip(a->text());
        a->setIcon(toolImage(d.icon));
    }
    // Menu actions are separate from the tool actions even where they share a slot. Enabling or
    // hiding has to be done on both, as setPatientState and setRecordState do.
    const Def menuDefs[] = {
        {"N_readDisk", "从磁盘导入", &TForm_Main::TB_readDiskInfoClick, -1},
        {"N_Wifi", "无线接收", nullptr, -1},
        {"N_exit", "退出系统", &TForm_Main::TB_ExitClick, -1},
        {"N_NewUser", "新建用户", &TForm_Main::TB_CreatUserClick, -1},
        {"N_EcgInfo", "心电记录信息", &TForm_Main::TB_EcgInfoClick, -1},
        {"N_delRec", "删除心电记录", &TForm_Main::TB_DelRecClick, -1},
        {"N_savRec", "另存为图片", nullptr, -1},
        {"N_PrintRec", "打印记录", &TForm_Main::TB_PrintRecClick, -1},
        {"N_PrintECG", "打印所有ECG", &TForm_Main::TB_PrintECGClick, -1},
        {"N_Config", "系统设置", &TForm_Main::TB_ConfigClick, -1},
        {"N_Event", "事件设置", &TForm_Main::TB_EventClick, -1},
        {"N_update", "检查更新", &TForm_Main::mnuUpdateClick, -1},
        {"N_manual", "用户手册", &TForm_Main::mnuManualClick, -1},
        {"N_about", "关于系统", &TForm_Main::mnuAboutClick, -1},
        {"mnuUpdate", "检查更新", &TForm_Main::mnuUpdateClick, -1},
        {"mnuManual", "用户手册", &TForm_Main::mnuManualClick, -1},
        {"mnuAbout", "关于系统", &TForm_Main::mnuAboutClick, -1},
    };
    for (const Def &d : menuDefs)
        makeAction(QLatin1String(d.name), QString::fromUtf8(d.text), d.slot);
    // Hidden actions still exist, so lookups by these names keep working.
    for (const char *name : {"TB_ReadInfo", "TB_DelUser", "TB_FindUser", "TB_SavRec", "N_savRec"})
        action(QLatin1String(name))->setVisible(false);
    // The standard keys of the platform, and keys of their own for import and refresh.
    action(QStringLiteral("N_exit"))->setShortcuts(QKeySequence::Quit);
    action(QStringLiteral("N_manual"))->setShortcuts(QKeySequence::HelpContents);
    action(QStringLiteral("N_delRec"))->setShortcuts(QKeySequence::Delete);
    action(QStringLiteral("N_readDisk"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    action(QStringLiteral("N_NewUser"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    action(QStringLiteral("N_EcgInfo"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // These keys act while the main window is the active window, wherever the focus is inside it.
    for (const char *name : {"N_exit", "N_manual", "N_delRec", "N_readDisk", "N_NewUser", "N_EcgInfo"})
        action(QLatin1String(name))->setShortcutContext(Qt::WindowShortcut);
    // The patient search, whose tool button is hidden, and the tree built anew.
    QAction *find = makeAction(QStringLiteral("A_find"), QString(), &TForm_Main::TB_FindUserClick);
    find->setShortcuts(QKeySequence::Find);
    addAction(find);
    QAction *refresh = makeAction(QStringLiteral("A_refresh"), QString());
    refresh->setShortcuts(QKeySequence::Refresh);
    // Refresh rebuilds the tree and keeps the current selection.
    connect(refresh, &QAction::triggered, this, [this] { buildTree(TreeSelection::Current); });
    addAction(refresh);
    // The update commands are enabled at the first showing when the updater exists.
    action(QStringLiteral("N_update"))->setEnabled(false);
    action(QStringLiteral("mnuUpdate"))->setEnabled(false);
}

// Builds the menu bar from the named actions and names each menu and separator, so the constructor
// can show N5 and applyLanguage can reach N1, N2, N3, NConfig and NHelp. PMnu_help holds the mnu
// actions for the Help tool button and must exist before createToolBar attaches it.
void TForm_Main::createMenus()
{
    auto addSeparator = [this](QMenu *menu, const QString &name) {
        QAction *sep = menu->addSeparator();
        sep->setObjectName(name);
    };
    QMenu *device = menuBar()->addMenu(QStringLiteral("设备管理"));
    device->setObjectName(QStringLiteral("N1"));
    device->addAction(action(QStringLiteral("N_readDisk")));
    addSeparator(device, QStringLiteral("N5"));
    device->addAction(action(QStringLiteral("N_Wifi")));
    addSeparator(device, QStringLiteral("N4"));
    device->addAction(action(QStringLiteral("N_exit")));

    QMenu *users = menuBar()->addMenu(QStringLiteral("用户管理"));
    users->setObjectName(QStringLiteral("N2"));
    users->addAction(action(QStringLiteral("N_NewUser")));
    users->addAction(action(QStringLiteral("N_EcgInfo")));

    QMenu *records = menuBar()->addMenu(QStringLiteral("心电记录"));
    records->setObjectName(QStringLiteral("N3"));
    records->addAction(action(QStringLiteral("N_delRec")));
    addSeparator(records, QStringLiteral("N6"));
    records->addAction(action(QStringLiteral("N_savRec")));
    records->addAction(action(QStringLiteral("N_PrintRec")));
    records->addAction(action(QStringLiteral("N_PrintECG")));

    QMenu *settings = menuBar()->addMenu(QStringLiteral("设置"));
    settings->setObjectName(QStringLiteral("NConfig"));
    settings->addAction(action(QStringLiteral("N_Config")));
    settings->addAction(action(QStringLiteral("N_Event")));

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("NHelp"));
    help->addAction(action(QStringLiteral("N_update")));
    help->addAction(action(QStringLiteral("N_manual")));
    help->addAction(action(QStringLiteral("N_about")));

    PMnu_help = new QMenu(this);
    PMnu_help->setObjectName(QStringLiteral("PMnu_help"));
    PMnu_help->addAction(action(QStringLiteral("mnuUpdate")));
    PMnu_help->addAction(action(QStringLiteral("mnuManual")));
    PMnu_help->addAction(action(QStringLiteral("mnuAbout")));
}

// Builds the fixed tool bar from the named actions, then a right-aligned panel holding the version
// label and wireless controls. Most of these widgets start hidden: the constructor shows
// CheckBox1, and the supervisor hides SBtn_connect once the port is known.
void TForm_Main::createToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    // Large icons without text; each button is at least 40 pixels wide, set below.
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Without this, QMainWindow's context menu would let the user hide the tool bar.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    auto add = [this](const char *name) { ToolBar1->addAction(action(QLatin1String(name))); };
    auto separator = [this](const char *name) { ToolBar1->addSeparator()->setObjectName(QLatin1String(name)); };
    add("TB_ReadInfo");
    add("TB_readDiskInfo");
    add("TBtn_DrawWifi");
    separator("ToolButton4");
    add("TB_CreatUser");
    add("TB_EcgInfo");
    add("TB_DelUser");
    add("TB_FindUser");
    separator("ToolButton9");
    add("TB_DelRec");
    add("TB_SavRec");
    add("TB_PrintRec");
    add("TB_PrintECG");
    separator("ToolButton1");
    add("TB_Config");
    add("TB_Event");
    add("TB_Help");
    separator("ToolButton14");
    add("TB_Exit");
    // The Help button runs mnuAboutClick when clicked and opens PMnu_help from its arrow.
    action(QStringLiteral("TB_Help"))->setMenu(PMnu_help);
    if (auto *helpButton = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(action(QStringLiteral("TB_Help")))))
        helpButton->setPopupMode(QToolButton::MenuButtonPopup);
    // Separators get the hand cursor too, but only real buttons get the 40-pixel minimum width.
    for (QAction *a : ToolBar1->actions())
        if (QWidget *w = ToolBar1->widgetForAction(a)) {
            w->setCursor(Qt::PointingHandCursor);
            if (!a->isSeparator())
                w->setMinimumWidth(40);
        }

    // The expanding spacer pushes Panel6 to the right end of the bar.
    auto *spacer = new QWidget(ToolBar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar1->addWidget(spacer);
    Panel6 = panel(ToolBar1, QStringLiteral("Panel6"));
    auto *row = new QHBoxLayout(Panel6);
    row->setContentsMargins(4, 0, 8, 0);
    lblVersion = new QLabel(programVersion(), Panel6);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setVisible(false);
    // Hidden until the constructor shows it; its clicks go to WirelessCommands.
    CheckBox1 = new QCheckBox(QStringLiteral("Wireless Enabled"), Panel6);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setVisible(false);
    SBtn_connect = new QToolButton(Panel6);
    SBtn_connect->setObjectName(QStringLiteral("SBtn_connect"));
    SBtn_connect->setText(QStringLiteral(">"));
    SBtn_connect->setToolTip(QStringLiteral("Connect..."));
    // The port list, hidden; fourteen characters of minimum content width keep port names readable
    // when it is shown.
    CBox_com = new QComboBox(Panel6);
    CBox_com->setObjectName(QStringLiteral("CBox_com"));
    CBox_com->setVisible(false);
    CBox_com->setMinimumContentsLength(14);
    // The diagnostic lines of the port search; never shown.
    Memo1 = new QPlainTextEdit(Panel6);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVisible(false);
    row->addWidget(lblVersion);
    row->addWidget(CheckBox1);
    row->addWidget(SBtn_connect);
    row->addWidget(CBox_com);
    ToolBar1->addWidget(Panel6);
}

// Builds the two splitters and everything in them, and wires the tree, pages, viewer and record
// list to this window's handlers. The right side is a stack with the no-patients hint and
// PageControl1. PageControl1 holds TabSheet1 with the patient and record-list tabs, and TabSheet2
// with the five record pages and the thumbnail strip. Page indices 0 are the patient views that
// FormShow and resetAfterSettings go back to.
void TForm_Main::createCentralArea()
{
    Splitter_m = new QSplitter(Qt::Horizontal, this);
    Splitter_m->setObjectName(QStringLiteral("Splitter_m"));
    // Panes cannot be dragged shut; with the 150-pixel minimum widths each side stays usable.
    Splitter_m->setChildrenCollapsible(false);
    Splitter_m->setHandleWidth(4);

    // Left: header, tree, record description.
    Panel_UserEcg = panel(Splitter_m, QStringLiteral("Panel_UserEcg"));
    Panel_UserEcg->setMinimumWidth(kMinLeftWidth);
    auto *left = new QVBoxLayout(Panel_UserEcg);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    // A flat button as the header: clicking it moves a record selection back to its patient
    // (Panel3Click).
    Panel3 = new QPushButton(QStringLiteral("用户信息"), Panel_UserEcg);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFlat(true);
    Panel3->setCursor(Qt::PointingHandCursor);
    Panel3->setStyleSheet(QStringLiteral("QPushButton#Panel3 { font-weight: bold; padding: 5px; text-align: left; "
                                         "background: palette(button); border-bottom: 1px solid palette(mid); }"));
    connect(Panel3, &QPushButton::clicked, this, &TForm_Main::Panel3Click);
    left->addWidget(Panel3);

    Splitter_user = new QSplitter(Qt::Vertical, Panel_UserEcg);
    Splitter_user->setObjectName(QStringLiteral("Splitter_user"));
    Splitter_user->setChildrenCollapsible(false);
    fcTV_user = new QTreeWidget(Splitter_user);
    fcTV_user->setObjectName(QStringLiteral("fcTV_user"));
    fcTV_user->setHeaderHidden(true);
    fcTV_user->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fcTV_user->setSelectionMode(QAbstractItemView::SingleSelection);
    // Pictures are 20 pixels square; the fixed row height below depends on this and the 13-pixel
    // font.
    fcTV_user->setIconSize(QSize(20, 20));
    // Every node is one line in the tree's font beside a 20-pixel picture: the view takes the
    // height of one row for all instead of measuring ten thousand.
    fcTV_user->setUniformRowHeights(true);
    // Node texts are never cut short: the tree scrolls sideways instead.
    fcTV_user->header()->setStretchLastSection(false);
    fcTV_user->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    QFont treeFont = fcTV_user->font();
    treeFont.setPixelSize(13);
    fcTV_user->setFont(treeFont);
    fcTV_user->setMinimumHeight(kMinEcgInfoHeight);
    // The selection stays visible when the tree loses focus.
    QPalette pal = fcTV_user->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    fcTV_user->setPalette(pal);
    // The controller fills and reads the tree; every change of current node comes back through
    // fcTV_userChange.
    m_tree = new PatientTreeController(m_ctx, fcTV_user, this);
    connect(m_tree, &PatientTreeController::currentNodeChanged, this, &TForm_Main::fcTV_userChange);

    Panel_ecgInfo = panel(Splitter_user, QStringLiteral("Panel_ecgInfo"));
    Panel_ecgInfo->setMinimumHeight(kMinEcgInfoHeight);
    auto *info = new QVBoxLayout(Panel_ecgInfo);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(0);
    Panel5 = new QLabel(QStringLiteral("心电记录信息"), Panel_ecgInfo);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setStyleSheet(
        QStringLiteral("QLabel#Panel5 { font-weight: bold; padding: 5px; background: palette(button); "
                       "border-bottom: 1px solid palette(mid); }"));
    // Read-only text of the opened record's description, filled by showRecordNode and cleared by
    // showPatientNode.
    Memo_file = new QPlainTextEdit(Panel_ecgInfo);
    Memo_file->setObjectName(QStringLiteral("Memo_file"));
    Memo_file->setReadOnly(true);
    Memo_file->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    info->addWidget(Panel5);
    info->addWidget(Memo_file);
    Splitter_user->addWidget(fcTV_user);
    Splitter_user->addWidget(Panel_ecgInfo);
    // The tree takes height changes; the description pane keeps its height.
    Splitter_user->setStretchFactor(0, 1);
    Splitter_user->setStretchFactor(1, 0);
    left->addWidget(Splitter_user, 1);
    // After a drag the description pane is clamped by Splitter_userMoved.
    connect(Splitter_user, &QSplitter::splitterMoved, this, &TForm_Main::Splitter_userMoved);

    // Right: the placeholder text and the page control of patient and record pages.
    Panel_pageM = panel(Splitter_m, QStringLiteral("Panel_pageM"));
    Panel_pageM->setMinimumWidth(kMinLeftWidth);
    // showTreeResult finds this stack as PageControl1's parent widget, so PageControl1 must stay
    // its direct child.
    auto *right = new QStackedWidget(Panel_pageM);
    right->setObjectName(QStringLiteral("Panel_pageM_stack"));
    auto *pageLayout = new QVBoxLayout(Panel_pageM);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(right);
    lblPageM = new QLabel(QStringLiteral("请先建立用户..."), right);
    lblPageM->setObjectName(QStringLiteral("Panel1"));
    lblPageM->setAlignment(Qt::AlignCenter);
    lblPageM->setStyleSheet(QStringLiteral("QLabel { color: red; font-size: 18px; }"));
    PageControl1 = new QStackedWidget(right);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    right->addWidget(lblPageM);
    right->addWidget(PageControl1);
    // The pages are shown until the first buildTree reports an empty tree.
    right->setCurrentWidget(PageControl1);

    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *sheet1 = new QVBoxLayout(TabSheet1);
    sheet1->setContentsMargins(0, 0, 0, 0);
    PageControl2 = new QTabWidget(TabSheet1);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    sheet1->addWidget(PageControl2);
    // Tab_User and Tab_recList alias the two tab objects so the page checks and text bindings can
    // use them by name.
    m_patientPage = new PatientPage(PageControl2);
    Tab_User = m_patientPage;
    connect(m_patientPage, &PatientPage::patientWindowRequested, this, &TForm_Main::TB_CreatUserClick);
    connect(m_patientPage, &PatientPage::recordListRequested, this, &TForm_Main::TB_EcgInfoClick);
    m_recordList = new RecordListTab(PageControl2);
    Tab_recList = m_recordList;
    connect(m_recordList, &RecordListTab::deleteRequested, this, &TForm_Main::deleteListRecords);
    connect(m_recordList, &RecordListTab::backupRequested, this, &TForm_Main::backupRecords);
    connect(m_recordList, &RecordListTab::exportRequested, this, &TForm_Main::exportRecords);
    connect(m_recordList, &RecordListTab::sendRequested, this, &TForm_Main::sendRecordsToPacs);
    connect(m_recordList, &RecordListTab::restoreRequested, this, &TForm_Main::restoreBackupFiles);
    // Tab 0 is the patient page, which FormShow and resetAfterSettings select.
    PageControl2->addTab(Tab_User, QStringLiteral("用户信息"));
    PageControl2->addTab(Tab_recList, QStringLiteral("心电记录信息"));

    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto *sheet2 = new QVBoxLayout(TabSheet2);
    sheet2->setContentsMargins(0, 0, 0, 0);
    PageControl3 = new QTabWidget(TabSheet2);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    // Each pair gives the member that receives the page and its object name; recordTitles must
    // have the same length and order.
    const std::pair<QWidget **, const char *> recordPages[] = {{&Tab_ECG, "Tab_ECG"},
                                                               {&Tab_sECG, "Tab_sECG"},
                                                               {&Tab_HR, "Tab_HR"},
                                                               {&Tab_ARR, "Tab_ARR"},
                                                               {&Tab_Spo2, "Tab_Spo2"}};
    const char *recordTitles[] = {"心电波形记录", "所有心电波形", "统计分析", "Arr事件趋势图", "血氧波形"};
    for (size_t i = 0; i < std::size(recordPages); ++i) {
        QWidget *page = new QWidget(PageControl3);
        page->setObjectName(QLatin1String(recordPages[i].second));
        *recordPages[i].first = page;
        PageControl3->addTab(page, QString::fromUtf8(recordTitles[i]));
    }
    // The viewer draws in Tab_ECG and is shared by the thumbnail and trend pages below.
    m_viewer = new RecordViewer(m_ctx, Tab_ECG, PageControl3);
    // Updates the remark kept in the current tree node only if that node is still the saved record
    // (same CureNo and IndexNo). A remark saved after the selection moved leaves other nodes
    // alone.
    connect(m_viewer, &RecordViewer::remarkSaved, this, [this](int cureNo, int indexNo, const QString &remark) {
        QTreeWidgetItem *item = fcTV_user->currentItem();
        TuserFileRec record = recordOf(item);
        if (isRecordNode(item) && record.CureNo == cureNo && record.IndexNo == indexNo) {
            record.Memo = remark;
            PatientTreeController::setRecordOf(item, record);
        }
    });
    // The strip under the record tabs, visible only on the thumbnail page with an open record
    // (PageControl3Change).
    PanelScrbPage = panel(TabSheet2, QStringLiteral("PanelScrbPage"));
    sheet2->addWidget(PageControl3, 1);
    sheet2->addWidget(PanelScrbPage);
    m_thumbnails = new ThumbnailPage(m_viewer, Tab_sECG, PanelScrbPage, PageControl3);
    // The trend helper owns the heart rate, event and SpO2 pages.
    m_trends = new TrendPages(m_ctx, m_viewer, Tab_HR, Tab_ARR, Tab_Spo2, PageControl3);
    connect(m_trends, &TrendPages::desaturationReportRequested, this, &TForm_Main::btnSpo2DescClick);
    connect(PageControl3, &QTabWidget::currentChanged, this, &TForm_Main::PageControl3Change);
    // TabSheet1 is index 0 and TabSheet2 is index 1; setCurrentIndex(0) in resetAfterSettings
    // depends on this order.
    PageControl1->addWidget(TabSheet1);
    PageControl1->addWidget(TabSheet2);

    Splitter_m->addWidget(Panel_UserEcg);
    Splitter_m->addWidget(Panel_pageM);
    // On window resize the right pane takes all the change; placeSplitter_m then corrects the left
    // side.
    Splitter_m->setStretchFactor(0, 0);
    Splitter_m->setStretchFactor(1, 1);
    // 241 and 1031 from the 1272-pixel client width; restoreLayout replaces them with the stored
    // width.
    Splitter_m->setSizes({kLeftPanelWidth, 1272 - kLeftPanelWidth});
    // 473 for the tree and 240 for the description, until a saved splitter state is restored.
    Splitter_user->setSizes({713 - kEcgInfoHeight, kEcgInfoHeight});
    // After each drag the width is clamped first, then the share is recorded every time. The width
    // is recorded only outside the maximized state, so leaving maximized goes back to the last
    // normal width.
    connect(Splitter_m, &QSplitter::splitterMoved, this, [this] {
        Splitter_mMoved();
        // What the user chose: the width in a normal window, the share of a maximized one.
        const QList<int> sizes = Splitter_m->sizes();
        m_leftShare = paneShare(sizes.value(0), sizes.value(0) + sizes.value(1), m_leftShare);
        if (!isMaximized())
            m_leftWidth = sizes.value(0);
    });
    setCentralWidget(Splitter_m);
}

// Sets all texts of the window from the language file: toolkit translations, the bound captions
// and hints of section Form_main, the child pages' own texts, then captions that come from other
// sections. Each binding pairs a key with the objects or "name.hint" targets it sets. It runs at
// the first showing and again after the settings window is confirmed.
void TForm_Main::applyLanguage()
{
    QString error;
    if (!QtTranslations::install(m_ctx.lang.language(), &error))
        qWarning("toolkit texts stay in English: %s not loaded", qUtf8Printable(error));
    const QString s = QStringLiteral("Form_main");
    std::vector<TextBinding> b = {
        {QStringLiteral("N1"), {}, {}},
        {QStringLiteral("N2"), {}, {}},
        {QStringLiteral("N3"), {}, {}},
        {QStringLiteral("N_Config"),
         {QStringLiteral("NConfig"), QStringLiteral("N_Config"), QStringLiteral("TB_Config.hint")},
         {}},
        {QStringLiteral("N_Help"), {QStringLiteral("NHelp"), QStringLiteral("TB_Help.hint")}, {}},
        {QStringLiteral("N_Read"),
         {QStringLiteral("N_readDisk"), QStringLiteral("TB_ReadInfo.hint"), QStringLiteral("TB_readDiskInfo.hint")},
         {}},
        {QStringLiteral("N_Wifi"),
         {QStringLiteral("N_Wifi"), QStringLiteral("SBtn_connect.hint"), QStringLiteral("TBtn_DrawWifi.hint")},
         {}},
        {QStringLiteral("CheckBox1"), {}, {}},
        {QStringLiteral("Tab_recList"),
         {QStringLiteral("N_EcgInfo"), QStringLiteral("TB_EcgInfo.hint"), QStringLiteral("Tab_recList")},
         {}},
        {QStringLiteral("N_update"), {QStringLiteral("N_update"), QStringLiteral("mnuUpdate")}, {}},
        {QStringLiteral("N_manual"), {QStringLiteral("N_manual"), QStringLiteral("mnuManual")}, {}},
        {QStringLiteral("N_about"), {QStringLiteral("N_about"), QStringLiteral("mnuAbout")}, {}},
        {QStringLiteral("N_delUser"), {QStringLiteral("TB_DelUser.hint")}, {}},
        {QStringLiteral("N_FindUser"), {QStringLiteral("TB_FindUser.hint")}, {}},
        {QStringLiteral("Panel1"), {QStringLiteral("Panel1")}, {}},
        {QStringLiteral("Panel3"), {}, {}},
        {QStringLiteral("Panel5"), {}, {}},
        {QStringLiteral("Tab_User"), {}, {}},
        {QStringLiteral("Tab_ECG"), {}, {}},
        {QStringLiteral("Tab_HR"), {}, {}},
        {QStringLiteral("Tab_spo2"), {QStringLiteral("Tab_Spo2")}, {}},
        {QStringLiteral("Tab_sECG"), {}, {}},
        {QStringLiteral("Tab_ARR"), {}, {}},
    };
    // The key's tool button is named by the text after "N_": N_Event binds "N_Event" and
    // "TB_Event.hint".
    for (const char *name : {"N_delRec", "N_savRec", "N_PrintRec", "N_PrintECG", "N_Event", "N_exit"}) {
        const QString key = QLatin1String(name);
        QString button = QStringLiteral("TB_") + key.mid(2);
        b.push_back({key, {key, button + QStringLiteral(".hint")}, {}});
    }
    applyWindowTexts(this, m_ctx.lang, s, b);
    m_patientPage->applyTexts(m_ctx.lang);
    m_recordList->applyTexts(m_ctx.lang);
    m_viewer->applyTexts();
    m_trends->applyTexts();
    // NConfig takes N_Config's text above and then its own key.
    if (m_ctx.lang.hasFile() && m_ctx.lang.contains(s, QStringLiteral("NConfig")))
        setCaption(this, QStringLiteral("NConfig"), m_ctx.lang.text(s, QStringLiteral("NConfig")));
    // Only with a language file: N_NewUser and TB_CreatUser's hint take the Form_Patient caption,
    // and the title becomes the Form_Main text followed by " ( V", the version and " )".
    if (m_ctx.lang.hasFile()) {
        const QString patientCaption = m_ctx.lang.text(QStringLiteral("Form_Patient"), QStringLiteral("Form_Patient"));
        setCaption(this, QStringLiteral("N_NewUser"), patientCaption);
        setHint(this, QStringLiteral("TB_CreatUser"), patientCaption);
        setWindowTitle(m_ctx.lang.text(QStringLiteral("Form_Main"), QStringLiteral("Form_Main")) +
                       QStringLiteral(" ( V") + programVersion() + QStringLiteral(" )"));
        // Every menu and item reachable with Alt and a letter: the language file's marks,
        // and one of its own letters for an item whose text has none.
        assignMenuMnemonics(menuBar());
    }
    // The program version is written on every call, also when there is no language file.
    m_ctx.lang.writeVersion(m_ctx.dir, programVersion());
}

// FormShow runs only at the first showing; later shows, such as after a minimize, only run the
// base handler.
void TForm_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// Finishes start-up once the window is visible. It makes the scratch directory, where a failure is
// shown but does not stop the start, and applies the language. It selects the first tabs, builds
// the tree on its first node, and starts the link-server supervisor. It enables the update
// commands only when refreshUpdaterCopy succeeds, then queues keepOnScreen and, for a smoke start,
// the close.
void TForm_Main::FormShow()
{
    if (!ensureDirectory(m_ctx.dir.tempEsk()))
        Messages::error(this, QStringLiteral("创建") + QDir::toNativeSeparators(m_ctx.dir.tempEsk()) +
                                  QStringLiteral("失败！"));
    applyLanguage();
    // Patient pages first; setPatientState keeps record commands off until a record node is
    // chosen.
    PageControl2->setCurrentIndex(0);
    PageControl3->setCurrentIndex(0);
    setPatientState();
    buildTree(TreeSelection::First);

    m_supervisor->start();
    const bool updater = m_handover->refreshUpdaterCopy();
    action(QStringLiteral("mnuUpdate"))->setEnabled(updater);
    action(QStringLiteral("N_update"))->setEnabled(updater);
    QApplication::restoreOverrideCursor();
    // The window manager gives the frame its size only now.
    QTimer::singleShot(0, this, &TForm_Main::keepOnScreen);
    // Queued after keepOnScreen, so a smoke start runs the whole first showing before closing.
    if (m_quitAfterShow)
        QTimer::singleShot(0, this, &QWidget::close);
}

// Slot for the supervisor: the menu item, tool button and check box follow one state.
void TForm_Main::setWirelessControlsEnabled(bool enabled)
{
    action(QStringLiteral("N_Wifi"))->setEnabled(enabled);
    action(QStringLiteral("TBtn_DrawWifi"))->setEnabled(enabled);
    CheckBox1->setEnabled(enabled);
}

// Asks the exit question; only a yes releases the link server and database, and returns true.
bool TForm_Main::FormCloseQuery()
{
    if (!Messages::question(this, m_ctx.text(QStringLiteral("exitWarn")), m_ctx.text(QStringLiteral("sysWarn"))))
        return false;
    releaseForExit();
    return true;
}

// Shared by every exit path. It writes the close flag and, if the server runs, sends it a close
// request. It closes the database under a wait cursor that lasts to the end of the function, then
// removes QRP*.tmp files from the system temporary directory.
void TForm_Main::releaseForExit()
{
    m_handover->writeCloseFlag();
    if (LinkServerHandover::serverRunning())
        LinkServerHandover::sendCloseRequest(3);
    WaitCursor wait;
    m_ctx.data->close();
    const QDir temp(QDir::tempPath());
    for (const QString &name : temp.entryList({QStringLiteral("QRP*.tmp")}, QDir::Files))
        QFile::remove(temp.filePath(name));
}

// Removes two grid files from the scratch directory; a missing file is simply not removed.
void TForm_Main::FormClose()
{
    QFile::remove(m_ctx.dir.tempEsk() + QStringLiteral("/DBGrid_ECGR.txt"));
    QFile::remove(m_ctx.dir.tempEsk() + QStringLiteral("/DBGrid_Arr.txt"));
}

// A close with m_closing already set is accepted without a question. That is how quitWithoutAsking
// and showUpdateNote close, and how a close repeated after a yes is handled. Otherwise the
// question decides, the layout is saved before the scratch files go, and quitting is queued so
// this event finishes first.
void TForm_Main::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closing = true;
    saveLayout();
    FormClose();
    event->accept();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// Goes through closeEvent, so the exit question is asked.
void TForm_Main::TB_ExitClick()
{
    close();
}

// Slot for the quit signals. m_closing makes repeated signals do nothing, and close() below is
// accepted at once because the flag is already set.
void TForm_Main::quitWithoutAsking()
{
    if (m_closing)
        return;
    releaseForExit();
    m_closing = true;
    saveLayout();
    FormClose();
    close();
    // exit rather than quit: an open dialog must not keep the program from ending.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

namespace {

// The patient windows, created on first use; they reach the tree only through this host.
PatientWindows &patientWindowsOf(TForm_Main *window)
{
    // Looked up as a direct child because it is created with the window as its parent; at most one
    // exists per window.
    if (auto *existing = window->findChild<PatientWindows *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    PatientTreeController *tree = window->patientTree();
    PatientWindowHost host;
    host.currentPatient = [tree] { return tree->currentPatient(); };
    host.neighbourOfCurrent = [tree] { return tree->neighbourOfCurrent(); };
    host.selectPatient = [tree](int indexNo) { return tree->selectPatient(indexNo); };
    host.selectPatientByCaseId = [tree](const QString &caseId) { return tree->selectPatientByCaseId(caseId); };
    // An index, when given, is made the open patient before the rebuild so that branch opens.
    host.rebuildTree = [window](TreeSelection rule, std::optional<int> openIndexNo) {
        if (openIndexNo)
            window->patientTree()->setOpenPatientIndexNo(*openIndexNo);
        window->buildTree(rule);
    };
    host.showRecordList = [window] { window->TB_EcgInfoClick(); };
    return *new PatientWindows(window->context(), window, host);
}

// The import windows, created on first use; they reach the tree only through this host.
ImportDialogs &importDialogsOf(TForm_Main *window)
{
    // Same first-use pattern as patientWindowsOf.
    if (auto *existing = window->findChild<ImportDialogs *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    ImportWindowHost host;
    // The tree's current patient as a reference, or nothing when no patient is current.
    host.selectedPatient = [window]() -> std::optional<PatientRef> {
        const std::optional<TUserRec> patient = window->patientTree()->currentPatient();
        return patient ? std::optional<PatientRef>(patient->ref()) : std::nullopt;
    };
    // With a patient the tree is rebuilt keeping that patient; without one it keeps the present
    // selection.
    host.rebuildTree = [window](const std::optional<PatientRef> &keep) {
        if (keep)
            window->rebuildTreeKeeping(*keep);
        else
            window->buildTree(TreeSelection::Keep);
    };
    host.choosePatient = [window] { window->TB_CreatUserClick(); };
    host.automaticSearch = [window] { window->TB_ReadInfoClick(); };
    return *new ImportDialogs(window->context(), window, host);
}

// Steps 1 to 3 of the import commands: a patient node selected (a record node gives way to
// its patient) and fresh scratch directories.
bool prepareImport(TForm_Main *window, ImportDialogs::Command command)
{
    // Refuses with "creUser" when the tree is empty and "selUser" when no patient node is current.
    // A selected record node is first replaced by its parent. The result then depends on renewing
    // the scratch directories for the command.
    AppContext &ctx = window->context();
    QTreeWidget *tree = window->tree();
    if (tree->topLevelItemCount() == 0) {
        Messages::information(window, ctx.text(QStringLiteral("creUser")), ctx.text(QStringLiteral("sysInfo")));
        return false;
    }
    if (TForm_Main::isRecordNode(tree->currentItem()))
        tree->setCurrentItem(tree->currentItem()->parent());
    if (!window->patientTree()->currentPatientNode()) {
        Messages::information(window, ctx.text(QStringLiteral("selUser")), ctx.text(QStringLiteral("sysInfo")));
        return false;
    }
    return importDialogsOf(window).renewScratchDirectories(command);
}

} // namespace

// Import from disk: the source dialog opens only after prepareImport succeeded.
void TForm_Main::TB_readDiskInfoClick()
{
    if (prepareImport(this, ImportDialogs::Command::Import))
        importDialogsOf(this).showSourceDialog();
}

// The automatic search runs only after prepareImport succeeded.
void TForm_Main::TB_ReadInfoClick()
{
    if (prepareImport(this, ImportDialogs::Command::AutomaticSearch))
        importDialogsOf(this).runAutomaticSearch();
}

// Commands whose windows come with their own subsystems.
void TForm_Main::TBtn_DrawWifiClick()
{
    wireless().TBtn_DrawWifiClick();
}

// Creates the wireless commands on first use; they are parented to the window and cached in
// m_wireless. receptionPatient does the same checks as prepareImport but returns the message key
// instead of showing it, and selects a record's patient on the way.
WirelessCommands &TForm_Main::wireless()
{
    if (m_wireless)
        return *m_wireless;
    WirelessWindowHost host;
    host.receptionPatient = [this](QString *messageKey) -> std::optional<PatientRef> {
        if (fcTV_user->topLevelItemCount() == 0) {
            *messageKey = QStringLiteral("creUser");
            return std::nullopt;
        }
        if (isRecordNode(fcTV_user->currentItem()))
            fcTV_user->setCurrentItem(fcTV_user->currentItem()->parent());
        const std::optional<TUserRec> patient = m_tree->currentPatient();
        if (!m_tree->currentPatientNode() || !patient) {
            *messageKey = QStringLiteral("selUser");
            return std::nullopt;
        }
        return patient->ref();
    };
    // The current node's text, or an empty string when nothing is current.
    host.patientNodeText = [this] {
        const QTreeWidgetItem *item = fcTV_user->currentItem();
        return item ? item->text(0) : QString();
    };
    host.rebuildTree = [this](const PatientRef &patient) { rebuildTreeKeeping(patient); };
    host.startLinkServer = [this] { m_supervisor->startServerIfNeeded(); };
    m_wireless = new WirelessCommands(m_ctx, this, host, {CheckBox1, SBtn_connect, CBox_com, Memo1});
    return *m_wireless;
}
void TForm_Main::TB_CreatUserClick()
{
    patientWindowsOf(this).showPatientWindow();
}
void TForm_Main::TB_DelUserClick()
{
    patientWindowsOf(this).deleteTreePatient();
}
void TForm_Main::TB_FindUserClick()
{
    patientWindowsOf(this).showFindWindow();
}
// A new command object on each call, built from the data module, program directory and language.
ArchiveCommands TForm_Main::archive()
{
    return ArchiveCommands(*m_ctx.data, m_ctx.dir, m_ctx.lang);
}

// Deletes the record of the selected record node. It does nothing when the tree is empty, the node
// is not a record or the database is not ready. After a successful deletion only that node is
// removed, the patient node is selected, and the count is read again from the database.
void TForm_Main::TB_DelRecClick()
{
    QTreeWidgetItem *item = fcTV_user->currentItem();
    if (fcTV_user->topLevelItemCount() == 0 || !isRecordNode(item) || !m_ctx.databaseReady)
        return;
    const TuserFileRec record = recordOf(item);
    if (!archive().deleteTreeRecord(this, record.patient(), record.CureNo))
        return;
    // The patient becomes the current one and the node goes; the tree is not rebuilt.
    QTreeWidgetItem *patientNode = item->parent();
    delete item;
    if (patientNode)
        fcTV_user->setCurrentItem(patientNode);
    m_recordList->setCountText(recordCountTextOf(record.IndexNo));
}

// Deletes the listed records of the selected patient; whether the tree is rebuilt depends only on
// the user confirming.
void TForm_Main::deleteListRecords(const QList<int> &cureNos)
{
    QTreeWidgetItem *patientNode = selectedPatientNode();
    if (!patientNode || !m_ctx.databaseReady)
        return;
    const TUserRec patient = patientOf(patientNode);
    bool confirmed = false;
    archive().deleteListRecords(this, patient.ref(), cureNos, &confirmed);
    if (!confirmed)
        return;
    WaitCursor wait;
    rebuildTreeOn(patient.ref());
}

// Backs up the listed records; the record list shows the running state around the call.
void TForm_Main::backupRecords(const QList<int> &cureNos)
{
    QTreeWidgetItem *patientNode = selectedPatientNode();
    if (!patientNode || !m_ctx.databaseReady)
        return;
    const TUserRec patient = patientOf(patientNode);
    m_recordList->setBackupRunning(true);
    archive().backup(this, patient.ref(), cureNos, currentBackupDir());
    m_recordList->setBackupRunning(false);
}

namespace {

// The export sources of the patient's records, read on the window thread; the records that
// cannot be read are told in one warning headed by the text of `failureKey`.
std::vector<ExportSource> exportSourcesOf(AppContext &ctx, QWidget *parent, int indexNo,
                                          const QList<int> &cureNos, const QString &failureKey)
{
    // Returns the readable sources only. Each failure adds a line such as "17: " plus the error,
    // joined with CRLF under the text of failureKey. Callers start nothing when the result is
    // empty.
    std::vector<ExportSource> sources;
    QStringList failures;
    for (const int cureNo : cureNos) {
        auto source = loadExportSource(ctx.db(), ctx.dir, indexNo, cureNo);
        if (source)
            sources.push_back(*source);
        else
            failures << QStringLiteral("%1: %2").arg(cureNo).arg(source.error().message);
    }
    if (!failures.isEmpty())
        Messages::warning(parent,
                          ctx.text(failureKey) + QStringLiteral("\r\n") + failures.join(QStringLiteral("\r\n")),
                          ctx.text(QStringLiteral("sysWarn")));
    return sources;
}

} // namespace

// Exports the listed records of the selected patient after the folder dialog. The folder is kept
// in m_exportDir for the next dialog during this run; before any export the dialog starts in the
// home directory.
void TForm_Main::exportRecords(const QList<int> &cureNos)
{
    QTreeWidgetItem *patientNode = selectedPatientNode();
    if (!patientNode || !m_ctx.databaseReady)
        return;
    if (cureNos.isEmpty()) {
        Messages::information(this, m_ctx.text(QStringLiteral("SelRec")), m_ctx.text(QStringLiteral("sysInfo")));
        return;
    }
    const TUserRec patient = patientOf(patientNode);
    ExportDialog dialog(m_ctx.lang, m_exportDir.isEmpty() ? QDir::homePath() : m_exportDir, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_exportDir = dialog.folder();
    // The rows are read here, on the window thread; the worker only reads and writes files.
    std::vector<ExportSource> sources =
        exportSourcesOf(m_ctx, this, patient.ref().indexNo, cureNos, QStringLiteral("expFail"));
    if (!sources.empty())
        ExportRunner::start(this, std::move(sources), dialog.folder(), dialog.options(), m_ctx.lang);
}

// Sends the listed records to PACS. The dialog opens with the stored address and calling AE title.
// The settings are saved before sending, and a failed save only warns, so sending still goes on.
void TForm_Main::sendRecordsToPacs(const QList<int> &cureNos)
{
    QTreeWidgetItem *patientNode = selectedPatientNode();
    if (!patientNode || !m_ctx.databaseReady)
        return;
    if (cureNos.isEmpty()) {
        Messages::information(this, m_ctx.text(QStringLiteral("SelRec")), m_ctx.text(QStringLiteral("sysInfo")));
        return;
    }
    const TUserRec patient = patientOf(patientNode);
    PacsSettings settings = PacsSettings::load(m_ctx.dir);
    PacsSendDialog dialog(m_ctx.lang, settings.address, settings.callingAeTitle, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings.address = dialog.addressText();
    settings.callingAeTitle = dialog.callingText();
    QString error;
    if (!settings.save(m_ctx.dir, &error))
        Messages::warning(this, error, m_ctx.text(QStringLiteral("sysWarn")));
    std::vector<ExportSource> sources =
        exportSourcesOf(m_ctx, this, patient.ref().indexNo, cureNos, QStringLiteral("pacsFail"));
    if (!sources.empty())
        PacsSendRunner::start(this, std::move(sources), dialog.address(), m_ctx.lang);
}

// Restores the backup files for the selected patient, showing each file name as it goes; the tree
// is rebuilt only when at least one record came back.
void TForm_Main::restoreBackupFiles(const QStringList &fileNames)
{
    QTreeWidgetItem *patientNode = selectedPatientNode();
    if (!patientNode || !m_ctx.databaseReady)
        return;
    const TUserRec patient = patientOf(patientNode);
    m_recordList->setRestoreRunning(true);
    const int restored = archive().restore(this, patient.ref(), fileNames, currentBackupDir(),
                                           [this](const QString &name) { m_recordList->showRestoringFile(name); });
    m_recordList->setRestoreRunning(false);
    if (restored > 0)
        rebuildTreeOn(patient.ref());
}
// What the viewer shows of the open record, for the reports.
Expected<ViewerResults> TForm_Main::viewerResults()
{
    QTreeWidgetItem *item = fcTV_user->currentItem();
    if (!isRecordNode(item) || !m_viewer->view().isOpen())
        return Error{m_ctx.text(QStringLiteral("SelRec"))};
    const EventScan scan = m_viewer->lastScan().value_or(EventScan{});
    std::optional<ShownTrends> shown;
    if (m_trends->trendsLoaded()) {
        shown.emplace();
        shown->heartRateWindow = m_trends->heartRateWindow();
        shown->eventWindow = m_trends->eventWindow();
        shown->spo2Window = m_trends->spo2Window();
        shown->analysis = m_trends->lastAnalysis();
        shown->thresholds = m_trends->thresholds();
    }
    return viewerResultsOf(m_ctx.db(), m_ctx.dir, recordOf(item), m_viewer->opened(), scan, shown);
}

// The report follows the current record page: wave page, analysis, events or the SpO2 dialog. The
// thumbnail page starts nothing. The launcher receives a callable and reads the results through
// viewerResults when it needs them.
void TForm_Main::TB_PrintRecClick()
{
    if (!isRecordNode(fcTV_user->currentItem()) || !m_viewer->view().isOpen() || !m_ctx.databaseReady)
        return;
    // The ARR window is closed before any report is built.
    m_trends->closeArrWindow();
    ReportLauncher launcher(m_ctx, this);
    const auto source = [this] { return viewerResults(); };
    QWidget *page = PageControl3->currentWidget();
    if (page == Tab_ECG)
        launcher.preview(ReportKind::WavePage, source);
    else if (page == Tab_HR)
        launcher.preview(ReportKind::Analysis, source);
    else if (page == Tab_ARR)
        launcher.preview(ReportKind::Events, source);
    else if (page == Tab_Spo2)
        launcher.spo2Dialog(source);
}

// The report of all pages, under the same checks as TB_PrintRecClick.
void TForm_Main::TB_PrintECGClick()
{
    if (!isRecordNode(fcTV_user->currentItem()) || !m_viewer->view().isOpen() || !m_ctx.databaseReady)
        return;
    m_trends->closeArrWindow();
    ReportLauncher launcher(m_ctx, this);
    launcher.preview(ReportKind::AllPages, [this] { return viewerResults(); });
}

// The desaturation report of the SpO2 page's button; the button has checked for events.
void TForm_Main::btnSpo2DescClick()
{
    // The same checks as the other reports; events are not checked here.
    if (!isRecordNode(fcTV_user->currentItem()) || !m_viewer->view().isOpen() || !m_ctx.databaseReady)
        return;
    ReportLauncher launcher(m_ctx, this);
    launcher.preview(ReportKind::Desaturation, [this] { return viewerResults(); });
}
// The event settings dialog is made once and reused; the trend pages are told only when it is
// accepted.
void TForm_Main::TB_EventClick()
{
    if (!m_eventSettings)
        m_eventSettings = new TFormEventset(m_ctx, this);
    if (m_eventSettings->exec() == QDialog::Accepted)
        m_trends->eventSettingsSaved();
}
void TForm_Main::mnuUpdateClick()
{
    m_update->mnuUpdateClick();
}

void TForm_Main::mnuManualClick()
{
    openManual(this, m_ctx.lang, m_ctx.dir);
}

// The proxy window is modal; its recheck runs the update check again, and a write error is shown
// after it closes.
void TForm_Main::showProxyWindow()
{
    TForm_proxy proxy(m_ctx.lang, m_update->exchange(), this);
    proxy.setRecheck([this] { mnuUpdateClick(); });
    proxy.exec();
    if (!proxy.writeError().isEmpty())
        Messages::warning(this, proxy.writeError(),
                          m_ctx.lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
}

// After the note closes, both update commands are enabled, whatever the answer. A write error is
// shown, and only a permission of 1 goes on to end the program.
void TForm_Main::showUpdateNote(const QString &version, const QString &note)
{
    TForm_UpdNote updNote(m_ctx.lang, m_update->exchange(), this);
    updNote.setUpdate(version, note);
    updNote.exec();
    action(QStringLiteral("mnuUpdate"))->setEnabled(true);
    action(QStringLiteral("N_update"))->setEnabled(true);
    if (!updNote.writeError().isEmpty())
        Messages::warning(this, updNote.writeError(),
                          m_ctx.lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
    if (updNote.permission() != 1)
        return;
    // The user accepted: end the program, as on closing it but without the question.
    releaseForExit();
    // Set before close() so closeEvent accepts without the question.
    m_closing = true;
    FormClose();
    close();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TForm_Main::TB_ConfigClick()
{
    settingsWindow()->exec();
}

void TForm_Main::mnuAboutClick()
{
    aboutWindow()->exec();
}

// The settings window is made once; after each confirm it calls resetAfterSettings.
TForm_sysset *TForm_Main::settingsWindow()
{
    if (!Form_sysset) {
        Form_sysset = new TForm_sysset(m_ctx, this);
        Form_sysset->setAfterConfirm([this] { resetAfterSettings(); });
    }
    return Form_sysset;
}

TForm_About *TForm_Main::aboutWindow()
{
    // The About window is made once and reused.
    if (!Form_About)
        Form_About = new TForm_About(m_ctx, this);
    return Form_About;
}

// After the settings are confirmed: texts again, the first pages of all three page controls, then
// a rebuild that keeps the selection.
void TForm_Main::resetAfterSettings()
{
    applyLanguage();
    PageControl1->setCurrentIndex(0);
    PageControl2->setCurrentIndex(0);
    PageControl3->setCurrentIndex(0);
    update();
    fcTV_user->setFocus();
    buildTree(TreeSelection::Current);
}

// These four forward to the tree controller's static readers of a node's stored data.
TUserRec TForm_Main::patientOf(const QTreeWidgetItem *item)
{
    return PatientTreeController::patientOf(item);
}

TuserFileRec TForm_Main::recordOf(const QTreeWidgetItem *item)
{
    return PatientTreeController::recordOf(item);
}

bool TForm_Main::isRecordNode(const QTreeWidgetItem *item)
{
    return PatientTreeController::isRecordNode(item);
}

int TForm_Main::imageIndexOf(const QTreeWidgetItem *item)
{
    return PatientTreeController::imageIndexOf(item);
}

// Every rebuild goes through showTreeResult, so the hint page follows the tree's state.
void TForm_Main::buildTree(TreeSelection rule)
{
    showTreeResult(m_tree->rebuild(rule));
}

void TForm_Main::rebuildTreeKeeping(const PatientRef &patient)
{
    showTreeResult(m_tree->rebuildKeeping(patient));
}

void TForm_Main::rebuildTreeOn(const PatientRef &patient)
{
    // The patient becomes the open one and is selected again.
    m_tree->setOpenPatientIndexNo(patient.indexNo);
    buildTree(TreeSelection::Current);
}

void TForm_Main::showTreeResult(PatientTreeController::Filled filled)
{
    // Without patients the main area shows only the hint to create one.
    auto *stack = qobject_cast<QStackedWidget *>(PageControl1->parentWidget());
    // An empty tree shows lblPageM; any other result shows PageControl1.
    stack->setCurrentWidget(filled == PatientTreeController::Filled::Empty ? static_cast<QWidget *>(lblPageM)
                                                                           : PageControl1);
}

QString TForm_Main::recordCountTextOf(int indexNo)
{
    // The count is 0 when the database is not ready or the query fails.
    const int count = m_ctx.databaseReady ? patientRecordCount(m_ctx.db(), indexNo).valueOr(0) : 0;
    return recordCountText(m_ctx.lang, count);
}

// Patient selected: record commands off in both menus and tool bar, patient commands on.
void TForm_Main::setPatientState()
{
    for (const char *name :
         {"N_delRec", "N_savRec", "N_PrintRec", "N_PrintECG", "TB_DelRec", "TB_SavRec", "TB_PrintRec", "TB_PrintECG"})
        action(QLatin1String(name))->setEnabled(false);
    for (const char *name : {"TB_CreatUser", "TB_DelUser", "TB_FindUser"})
        action(QLatin1String(name))->setEnabled(true);
}

// Record selected: record commands on, deleting and finding patients off, and the thumbnail strip
// hidden until its page is chosen.
void TForm_Main::setRecordState()
{
    for (const char *name :
         {"N_delRec", "N_savRec", "N_PrintRec", "N_PrintECG", "TB_DelRec", "TB_SavRec", "TB_PrintRec", "TB_PrintECG"})
        action(QLatin1String(name))->setEnabled(true);
    for (const char *name : {"TB_DelUser", "TB_FindUser"})
        action(QLatin1String(name))->setEnabled(false);
    PanelScrbPage->setVisible(false);
}

void TForm_Main::PageControl3Change()
{
    // The thumbnail strip needs an open record; the thumbnail page without one falls to the trend
    // branch.
    const bool thumbnails = PageControl3->currentWidget() == Tab_sECG && m_viewer->view().isOpen();
    PanelScrbPage->setVisible(thumbnails);
    if (thumbnails)
        m_thumbnails->activated();
    else if (PageControl3->currentWidget() == Tab_ECG)
        m_viewer->returnToPageView();
    else
        m_trends->pageActivated(PageControl3->currentWidget());
}

QTreeWidgetItem *TForm_Main::selectedPatientNode() const
{
    return m_tree->currentPatientNode();
}

// Moves a record selection back to its patient node; an empty tree does nothing.
void TForm_Main::Panel3Click()
{
    if (fcTV_user->topLevelItemCount() == 0)
        return;
    if (isRecordNode(fcTV_user->currentItem()))
        fcTV_user->setCurrentItem(selectedPatientNode());
}

// Shows the record list tab of the selected patient, moving a record selection to its patient
// first.
void TForm_Main::TB_EcgInfoClick()
{
    if (fcTV_user->topLevelItemCount() == 0)
        return;
    if (isRecordNode(fcTV_user->currentItem()))
        fcTV_user->setCurrentItem(selectedPatientNode());
    PageControl1->setCurrentWidget(TabSheet1);
    PageControl2->setCurrentWidget(Tab_recList);
}

// Called for every change of current node; a null node or a node of neither kind is ignored.
void TForm_Main::fcTV_userChange()
{
    QTreeWidgetItem *item = fcTV_user->currentItem();
    if (!item)
        return;
    if (isRecordNode(item))
        showRecordNode(item);
    else if (PatientTreeController::isPatientNode(item))
        showPatientNode(item);
}

// Shows the patient of the node. It reads that patient's records once, fills both the record list
// and the tree branch from that one reading, and sets the counts and commands. A failed reading is
// shown, the list is left empty and the branch is not refilled. It ends by marking the patient
// open and emitting patientNodeSelected.
void TForm_Main::showPatientNode(QTreeWidgetItem *item)
{
    const TUserRec patient = patientOf(item);
    m_recordList->setSelectAll(false);
    // The gain box of the record pages goes back to "X1" and waits for a record.
    if (auto *gain = findChild<QComboBox *>(QStringLiteral("CBox_Ga"))) {
        gain->setCurrentIndex(3);
        gain->setEnabled(false);
    }
    Memo_file->clear();

    m_patientPage->showPatient(patient, bmiText(patient.Height, patient.Weight));
    m_recordList->showBackupDir(currentBackupDir());

    std::vector<TuserFileRec> records;
    bool listed = false;
    if (m_ctx.databaseReady) {
        Expected<std::vector<TuserFileRec>> read = patientRecords(m_ctx.db(), patient);
        // Without a database the list is empty and nothing is reported.
        listed = read.hasValue();
        if (listed)
            records = std::move(*read);
        else
            Messages::error(this, read.error().message);
    }
    m_recordList->fill(records, m_ctx.lang, m_ctx.dates.display);
    // Backup and export commands of the list stay off for a patient without records.
    m_recordList->setRecordCommandsEnabled(!records.empty());

    PageControl1->setCurrentWidget(TabSheet1);
    setPatientState();
    // The branch opens with the records just read, not with a second reading of them.
    if (listed)
        m_tree->fillRecordNodes(item, std::move(records));
    item->setExpanded(true);

    const QString countText = recordCountTextOf(patient.Indexno);
    m_recordList->setCountText(countText);
    m_patientPage->setRecordCountText(countText);
    m_tree->setOpenPatient(patient);
    emit patientNodeSelected(patient);
}

// Opens the record in the viewer with the parent's text as the patient caption, shows its
// description, switches to the record pages on the wave page, and emits recordNodeSelected.
void TForm_Main::showRecordNode(QTreeWidgetItem *item)
{
    const TuserFileRec record = recordOf(item);
    const QString patientCaption = item->parent() ? item->parent()->text(0) : QString();
    Memo_file->clear();
    m_viewer->openRecord(record, patientCaption);
    Memo_file->setPlainText(m_viewer->opened().description.join(QLatin1Char('\n')));
    // The record pages replace the patient's pages, so no command can act on a patient that
    // is not the one shown.
    setRecordState();
    PageControl1->setCurrentWidget(TabSheet2);
    PageControl3->setCurrentWidget(Tab_ECG);
    emit recordNodeSelected(record);
}

QString TForm_Main::currentBackupDir() const
{
    // The directory last chosen in the backup browser, else the one stored in devBk.ini.
    QString dir = m_recordList->backupDir();
    if (dir.isEmpty())
        dir = m_ctx.data->backupDir();
    // Last fallback when the browser and devBk.ini give no directory.
    if (dir.isEmpty())
        dir = DataModule::defaultBackupDir();
    return dir;
}

// Keeps the left pane's width rule after each resize of the visible window.
void TForm_Main::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Before the first showing the splitter has not laid out its panels yet.
    if (Splitter_m->isVisible())
        placeSplitter_m();
}

// Entering or leaving maximized resets the left pane from the share or from the stored width.
void TForm_Main::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && Splitter_m->isVisible())
        placeSplitter_m();
}

// While maximized the left width comes from the stored share. On the first call after leaving
// maximized it goes back to m_leftWidth, and otherwise the sizes are left alone. m_wasMaximized
// records the state for the next call, and the result is clamped last.
void TForm_Main::placeSplitter_m()
{
    const QList<int> sizes = Splitter_m->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    const bool maximized = isMaximized();
    if (maximized) {
        const int left = paneWidth(m_leftShare, total, kMinLeftWidth);
        Splitter_m->setSizes({left, std::max(0, total - left)});
    } else if (m_wasMaximized)
        Splitter_m->setSizes({m_leftWidth, std::max(0, total - m_leftWidth)});
    m_wasMaximized = maximized;
    Splitter_mMoved();
}

// Clamps the left pane to [150, window width − 150], and the right pane gets the rest of the
// total. With a 1000-pixel window a left of 900 becomes 850 and a left of 100 becomes 150. Below
// 300 pixels both bounds are 150.
void TForm_Main::Splitter_mMoved()
{
    // The left panel stays between 150 pixels and the window width minus 150 pixels.
    const QList<int> sizes = Splitter_m->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    const int left = std::clamp(sizes[0], kMinLeftWidth, std::max(kMinLeftWidth, width() - kMinLeftWidth));
    if (left != sizes[0])
        Splitter_m->setSizes({left, std::max(0, total - left)});
}

// Clamps the description pane to [100, left panel height − 100], and the tree gets the rest. With
// a 600-pixel panel a pane of 550 becomes 500, and with panels of 200 pixels or less both bounds
// are 100.
void TForm_Main::Splitter_userMoved()
{
    // Panel_ecgInfo stays between 100 pixels and the left panel's height minus 100 pixels.
    const QList<int> sizes = Splitter_user->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    const int info = std::clamp(sizes[1], kMinEcgInfoHeight,
                                std::max(kMinEcgInfoHeight, Panel_UserEcg->height() - kMinEcgInfoHeight));
    if (info != sizes[1])
        Splitter_user->setSizes({std::max(0, total - info), info});
}

} // namespace mirvale
