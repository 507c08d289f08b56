#pragma once

#include "records/appcontext.h"
#include "records/patientref.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace mirvale {

class PortSearch;
class TForm_wifi;
class WirelessReception;

// What the wireless commands need of the main window. The main window fills it in, so the
// wireless windows never depend on its class.
struct WirelessWindowHost
{
    // The patient that received records are filed under: a record node gives way to its
    // patient. None, with the language key of the message to show (creUser, selUser).
    std::function<std::optional<PatientRef>(QString *messageKey)> receptionPatient;
    // The selected patient node's text, for the monitor's title.
    std::function<QString()> patientNodeText;
    // After the monitor closed: the tree rebuilt with the patient selected again.
    std::function<void(const PatientRef &)> rebuildTree;
    // Starts the link server when none runs (every wireless command does this first).
    std::function<void()> startLinkServer;
    // Closes windows that must not stay open during a reception (the arrhythmia list).
    std::function<void()> beforeReception;
};

// The main window's controls of the link.
// The main window's controls of the wireless commands. The window destroys them before its
// children that are not widgets, the commands among them, so they are held as guarded pointers.
struct WirelessControls
{
    QPointer<QCheckBox> CheckBox1;
    QPointer<QToolButton> SBtn_connect;
    QPointer<QComboBox> CBox_com;
    QPointer<QPlainTextEdit> Memo1;
};

// The wireless commands of the main window: starting a reception (CheckBox1, TBtn_DrawWifi),
// the port search (SBtn_connect, which cancels a running search), and the monitor window.
class WirelessCommands : public QObject
{
    Q_OBJECT

public:
    WirelessCommands(AppContext &ctx, QWidget *window, const WirelessWindowHost &host,
                     const WirelessControls &controls);
    ~WirelessCommands() override;

    void CheckBox1Click();
    void TBtn_DrawWifiClick();
    void SBtn_connectClick();

    PortSearch *search() const { return m_search; }
    WirelessReception *reception() const { return m_reception; }
    TForm_wifi *monitor() const { return m_monitor; }
    // Tests give the search their own list of ports.
    void setPortLister(std::function<QStringList()> lister);

signals:
    void searchFinished(bool found);

private:
    bool startReception(const QString &port);
    void setChecked(bool on);
    void endSearchControls();

    AppContext &m_ctx;
    QWidget *m_window;
    WirelessWindowHost m_host;
    WirelessControls m_controls;
    WirelessReception *m_reception = nullptr;
    PortSearch *m_search = nullptr;
    TForm_wifi *m_monitor = nullptr;
};

} // namespace mirvale
