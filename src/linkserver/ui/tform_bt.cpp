/*
 * Builds and drives Tethra's main window over a LinkServer. The constructor creates the widgets,
 * wires the buttons to the server's click handlers and wires the server's signals back to the
 * status line, kit label, tray icon, grid and COM box. FormCreate must then be called once to
 * start the server and fill the window. The grid reads the database through the SQL text kept in
 * m_sql, which title clicks re-sort, and closing the window by any route cleans up the server and
 * quits the application.
 */
#include "linkserver/ui/tform_bt.h"

#include "common/localclose.h"
#include "common/waitcursor.h"
#include "linkserver/btdatabase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace mirvale::linkserver {

namespace {

// kColumns and kTitles run in parallel: the field named at index i gets the heading kTitles[i],
// found by name, so the query's column order does not matter.
const QStringList kColumns{QStringLiteral("ItemNo"), QStringLiteral("Address"), QStringLiteral("DevName"),
                           QStringLiteral("Paired"), QStringLiteral("Com")};
const TethraTexts::Id kTitles[] = {TethraTexts::ColItemNo, TethraTexts::ColAddress, TethraTexts::ColDevName,
                                   TethraTexts::ColPaired, TethraTexts::ColCom};

// The device list: Paired shown as yes or no in the user's language.
class DeviceModel : public QSqlQueryModel
{
public:
    DeviceModel(const QString &yes, const QString &no, QObject *parent) : QSqlQueryModel(parent), m_yes(yes), m_no(no)
    {}
    QVariant data(const QModelIndex &index, int role) const override
    {
        QVariant v = QSqlQueryModel::data(index, role);
        // Column 3 is taken as Paired; a non-null value shows as the translated yes or no, and a
        // null stays blank.
        if (role == Qt::DisplayRole && index.column() == 3 && !v.isNull())
            return v.toBool() ? m_yes : m_no;
        return v;
    }

private:
    QString m_yes;
    QString m_no;
};

} // namespace

QIcon TForm_BT::trayIcon(int index)
{
    // A 32x32 icon drawn at run time: index 0, 1 or 2 picks the blue, green or grey disc, and
    // other values are clamped, so 5 draws grey.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0x2a, 0x6f, 0xdb), QColor(0x2e, 0x9d, 0x48), QColor(0x8a, 0x8a, 0x8a)};
    p.setBrush(colours[qBound(0, index, 2)]);
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    // The Bluetooth rune.
    QPen pen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPolygonF rune{QPointF(10, 11), QPointF(21, 21), QPointF(16, 26),
                         QPointF(16, 6),  QPointF(21, 11), QPointF(10, 21)};
    p.drawPolyline(rune);
    // Only index 2 itself gets the red slash; a clamped 5 draws the grey disc without it.
    if (index == 2) {
        p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 27), QPointF(27, 5));
    }
    p.end();
    return QIcon(pixmap);
}

TForm_BT::TForm_BT(LinkServer *server, QWidget *parent) : QMainWindow(parent), m_server(server)
{
    setObjectName(QStringLiteral("Form_BT"));
    const TethraTexts &texts = m_server->texts();
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 6, 8, 4);

    Label1 = new QLabel(texts.text(TethraTexts::Label1), central);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);

    DBGrid_bt = new QTableView(central);
    DBGrid_bt->setObjectName(QStringLiteral("DBGrid_bt"));
    DBGrid_bt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_bt->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_bt->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_bt->verticalHeader()->hide();
    DBGrid_bt->horizontalHeader()->setSectionsMovable(true);
    DBGrid_bt->horizontalHeader()->setSectionsClickable(true);
    // The filter on the viewport lets eventFilter turn the mouse wheel into row moves.
    DBGrid_bt->viewport()->installEventFilter(this);
    // The yes and no texts are read once here, so the grid keeps the language loaded at start.
    m_model = new DeviceModel(texts.text(TethraTexts::PairedYes), texts.text(TethraTexts::PairedNo), this);
    DBGrid_bt->setModel(m_model);
    layout->addWidget(DBGrid_bt, 1);

    auto *buttons = new QHBoxLayout;
    auto makeButton = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, central);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    btnStop = makeButton("btnStop", texts.text(TethraTexts::BtnStop));
    btnStart = makeButton("btnStart", texts.text(TethraTexts::BtnStart));
    btnScan = makeButton("btnScan", texts.text(TethraTexts::BtnScan));
    btnPairOpen = makeButton("btnPairOpen", texts.text(TethraTexts::BtnPairOpen));
    btnPair = makeButton("btnPair", texts.text(TethraTexts::BtnPair));
    btnPortOpen = makeButton("btnPortOpen", texts.text(TethraTexts::BtnPortOpen));
    buttons->addStretch(1);
    cboCom = new QComboBox(central);
    cboCom->setObjectName(QStringLiteral("cboCom"));
    cboCom->setMinimumContentsLength(12);
    // Hidden until FormCreate finds sppMode 1.
    cboCom->hide();
    buttons->addWidget(cboCom);
    layout->addLayout(buttons);

    lblKit = new QLabel(central);
    lblKit->setObjectName(QStringLiteral("lblKit"));
    layout->addWidget(lblKit);
    setCentralWidget(central);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusText = new QLabel(bar);
    bar->addWidget(m_statusText, 1);
    setStatusBar(bar);

    RzTrayIcon1 = new QSystemTrayIcon(this);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    m_trayMenu = new QMenu(this);
    QAction *quit = m_trayMenu->addAction(texts.text(TethraTexts::N1));
    quit->setObjectName(QStringLiteral("N1"));
    connect(quit, &QAction::triggered, this, &TForm_BT::N1Click);
    RzTrayIcon1->setContextMenu(m_trayMenu);
    // A click or double click on the tray icon brings the window back from minimized and to the
    // front.
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            showNormal();
            raise();
            activateWindow();
        }
    });

    connect(btnStop, &QPushButton::clicked, m_server, &LinkServer::btnStopClick);
    connect(btnStart, &QPushButton::clicked, m_server, &LinkServer::btnStartClick);
    connect(btnScan, &QPushButton::clicked, m_server, &LinkServer::btnScanClick);
    // These buttons first pass the grid's current ItemNo to the server, 0 when no row is current,
    // so its handler acts on the row the user sees.
    connect(btnPairOpen, &QPushButton::clicked, this, [this] {
        m_server->setSelectedItem(selectedItemNo());
        m_server->btnPairOpenClick();
    });
    connect(btnPair, &QPushButton::clicked, this, [this] {
        // WaitCursor lives for the whole lambda, so the busy cursor shows while the server's
        // handler runs.
        WaitCursor wait;
        m_server->setSelectedItem(selectedItemNo());
        m_server->btnPairClick();
    });
    connect(btnPortOpen, &QPushButton::clicked, this, [this] {
        WaitCursor wait;
        m_server->setSelectedItem(selectedItemNo());
        m_server->btnPortOpenClick();
    });
    connect(DBGrid_bt->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { m_server->setSelectedItem(selectedItemNo()); });
    connect(DBGrid_bt->horizontalHeader(), &QHeaderView::sectionClicked, this, &TForm_BT::DBGrid_btTitleClick);
    connect(DBGrid_bt->horizontalHeader(), &QHeaderView::sectionMoved, this, &TForm_BT::DBGrid_btColumnMoved);

    connect(m_server, &LinkServer::statusChanged, m_statusText, &QLabel::setText);
    // The kit label has no signal of its own; it is read again from the server at each status
    // change.
    connect(m_server, &LinkServer::statusChanged, lblKit, [this] { lblKit->setText(m_server->kitText()); });
    connect(m_server, &LinkServer::trayIconChanged, this, &TForm_BT::showTrayIcon);
    connect(m_server, &LinkServer::devicesChanged, this, &TForm_BT::refreshGrid);
    connect(m_server, &LinkServer::gridVisibleChanged, DBGrid_bt, &QWidget::setVisible);
    connect(m_server, &LinkServer::quitRequested, this, &QWidget::close);
    // The box is rebuilt only when the names differ from its current items, so a repeated list
    // does not clear it; an index outside the box's items leaves the selection alone.
    connect(m_server->adapter(), &AdapterPath::portsChanged, this, [this](const QStringList &items, int current) {
        if (items != QStringList([this] {
                QStringList l;
                for (int i = 0; i < cboCom->count(); ++i)
                    l << cboCom->itemText(i);
                return l;
            }())) {
            cboCom->clear();
            cboCom->addItems(items);
        }
        if (current >= 0 && current < cboCom->count())
            cboCom->setCurrentIndex(current);
    });

    // Starts from the database's grid query; title clicks replace it with sorted forms built on
    // it.
    m_sql = BtDatabase::gridQuery();
    // The height keeps 377 pixels above the status bar, whatever the bar's own height.
    resize(754, 377 + bar->sizeHint().height());
}

TForm_BT::~TForm_BT()
{
    // Clean-up also runs in closeEvent; this covers a window destroyed without being closed, as
    // when FormCreate fails in runTethra.
    m_server->cleanup();
}

bool TForm_BT::FormCreate(QString *error)
{
    // Nothing is filled in before the server has started, so a failure returns with the window
    // still empty.
    if (!m_server->start(error))
        return false;
    const QString title = m_server->appTitle();
    QApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    RzTrayIcon1->setToolTip(title);
    setWindowIcon(trayIcon(0));
    showTrayIcon(m_server->trayIcon());
    m_statusText->setText(m_server->status());
    lblKit->setText(m_server->kitText());
    // The COM box appears only in sppMode 1.
    cboCom->setVisible(m_server->settings().sppMode == 1);
    // 0 selects no row.
    refreshGrid(0);

    // The grid's column layout as it is now; a moved column returns to it.
    QSaveFile layout(m_server->files().path(QStringLiteral("temp/DBGrid_btx.txt")));
    if (layout.open(QIODevice::WriteOnly)) {
        layout.write(DBGrid_bt->horizontalHeader()->saveState().toBase64());
        layout.commit();
    }

    // The listener is created only here, so listening() is false before FormCreate because
    // m_closeRequests is still null.
    m_closeRequests = new CloseRequestListener(this);
    connect(m_closeRequests, &CloseRequestListener::closeRequested, this, &QWidget::close);
    // A listener that cannot listen does not stop the program: the reason goes to the server's
    // note and the status line shows StNoCloseRequests instead of the server's status.
    if (!m_closeRequests->listen(title)) {
        m_server->note(QStringLiteral("Close requests not received: ") + m_closeRequests->errorString());
        m_statusText->setText(m_server->texts().text(TethraTexts::StNoCloseRequests));
    }
    if (QSystemTrayIcon::isSystemTrayAvailable())
        RzTrayIcon1->show();
    return true;
}

bool TForm_BT::listening() const
{
    return m_closeRequests && m_closeRequests->isListening();
}

void TForm_BT::showAtStart()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        showMinimized();
    else
        show(); // no tray to come back from: the window is the way in
    // Centred in the screen's available area; rect() is the window's own size, so the two centres
    // line up.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm_BT::showTrayIcon(int icon)
{
    RzTrayIcon1->setIcon(trayIcon(icon));
}

void TForm_BT::refreshGrid(int selectItemNo)
{
    // -1 keeps the row that is current now, 0 selects none, a positive ItemNo selects that item;
    // after a sort, -1 reselects ItemNo 7 wherever it has moved.
    const int keep = selectItemNo < 0 ? selectedItemNo() : selectItemNo;
    // The query runs on the handle of the server's database connection, and setQuery replaces the
    // model's previous result with it.
    QSqlQuery query(m_server->database()->db().handle());
    query.exec(m_sql);
    m_model->setQuery(std::move(query));
    // Headings are set again after each setQuery, since the new result's columns come with field
    // names only.
    for (int i = 0; i < kColumns.size(); ++i) {
        const int column = m_model->record().indexOf(kColumns.at(i));
        if (column >= 0)
            m_model->setHeaderData(column, Qt::Horizontal, m_server->texts().text(kTitles[i]));
    }
    DBGrid_bt->resizeColumnsToContents();
    DBGrid_bt->horizontalHeader()->setStretchLastSection(true);
    // A kept ItemNo missing from the new result selects nothing.
    if (keep > 0)
        selectItem(keep);
}

void TForm_BT::selectItem(int itemNo)
{
    // A linear search; the first row with the ItemNo wins.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->record(row).value(QStringLiteral("ItemNo")).toInt() == itemNo) {
            DBGrid_bt->selectRow(row);
            return;
        }
    }
}

int TForm_BT::selectedItemNo() const
{
    const QModelIndex current = DBGrid_bt->currentIndex();
    // 0 stands for no row, and that is what the server receives as the selection when nothing is
    // current.
    if (!current.isValid())
        return 0;
    return m_model->record(current.row()).value(QStringLiteral("ItemNo")).toInt();
}

void TForm_BT::DBGrid_btTitleClick(int column)
{
    // A column outside the record gives an empty field name, so such a click does nothing.
    const QString field = m_model->record().fieldName(column);
    if (field.isEmpty())
        return;
    // sortedQuery builds on the current m_sql, so each click re-sorts the last query rather than
    // the original one.
    m_sql = BtDatabase::sortedQuery(m_sql, field);
    refreshGrid(-1);
}

void TForm_BT::DBGrid_btColumnMoved()
{
    // restoreState itself moves sections and emits sectionMoved; the flag stops that from reading
    // the file again in a loop.
    if (m_restoringLayout)
        return;
    QFile layout(m_server->files().path(QStringLiteral("temp/DBGrid_btx.txt")));
    // Before FormCreate has written the file, a moved column stays where the user put it.
    if (!layout.open(QIODevice::ReadOnly))
        return;
    m_restoringLayout = true;
    DBGrid_bt->horizontalHeader()->restoreState(QByteArray::fromBase64(layout.readAll()));
    m_restoringLayout = false;
}

bool TForm_BT::eventFilter(QObject *watched, QEvent *event)
{
    // Wheel events on the grid are consumed here, so the view never scrolls by wheel; the
    // selection moves one row instead.
    if (watched == DBGrid_bt->viewport() && event->type() == QEvent::Wheel) {
        // A turn towards the user moves one row down, away one row up.
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        const int rows = m_model->rowCount();
        if (rows > 0 && delta != 0) {
            // No current row counts as row 0, so a first turn towards the user selects row 1.
            const int current = DBGrid_bt->currentIndex().isValid() ? DBGrid_bt->currentIndex().row() : 0;
            // A negative delta moves down; on row 0 of three rows a turn away gives qBound(0, -1,
            // 2), which stays on row 0.
            DBGrid_bt->selectRow(qBound(0, current + (delta < 0 ? 1 : -1), rows - 1));
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm_BT::N1Click()
{
    close();
}

void TForm_BT::closeEvent(QCloseEvent *event)
{
    // Clean-up runs first, while the server and its kit still exist; then the tray icon is hidden
    // and close requests stop before the loop is told to quit.
    m_server->cleanup();
    RzTrayIcon1->hide();
    if (m_closeRequests)
        m_closeRequests->stop();
    event->accept();
    // Needed because runTethra turns off quitting on the last closed window.
    QCoreApplication::quit();
}

} // namespace mirvale::linkserver
