#pragma once

#include "linkserver/linkserver.h"

#include <QIcon>
#include <QMainWindow>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSqlQueryModel;
class QSystemTrayIcon;
class QTableView;

namespace mirvale {
class CloseRequestListener;
}

namespace mirvale::linkserver {

// Tethra's window: the device list, the buttons, the status line and the tray icon. It shows
// what the link server says and passes the buttons on; closing it ends the program.
class TForm_BT : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm_BT(LinkServer *server, QWidget *parent = nullptr);
    ~TForm_BT() override;

    // Program start (the server's start, the title, the tray, the close requests). False with
    // *error when the server cannot start.
    bool FormCreate(QString *error);
    // Minimized, or normal on a desktop without a system tray.
    void showAtStart();

    static QIcon trayIcon(int index);

    QTableView *grid() const { return DBGrid_bt; }
    QSqlQueryModel *gridModel() const { return m_model; }
    QString gridSql() const { return m_sql; }
    QSystemTrayIcon *tray() const { return RzTrayIcon1; }
    bool listening() const;

    void DBGrid_btTitleClick(int column);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshGrid(int selectItemNo);
    void selectItem(int itemNo);
    int selectedItemNo() const;
    void DBGrid_btColumnMoved();
    void N1Click();
    void showTrayIcon(int icon);

    LinkServer *m_server;
    QString m_sql;
    QSqlQueryModel *m_model = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lblKit = nullptr;
    QTableView *DBGrid_bt = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnScan = nullptr;
    QPushButton *btnPairOpen = nullptr;
    QPushButton *btnPair = nullptr;
    QPushButton *btnPortOpen = nullptr;
    QComboBox *cboCom = nullptr;
    QLabel *m_statusText = nullptr;
    QSystemTrayIcon *RzTrayIcon1 = nullptr;
    QMenu *m_trayMenu = nullptr;
    CloseRequestListener *m_closeRequests = nullptr;
    bool m_restoringLayout = false;
};

} // namespace mirvale::linkserver
