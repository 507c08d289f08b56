/*
 * Connects the main window's wireless controls to a reception, a port search and the monitor
 * window, all three created in the constructor. The search's signals fill the port list and the
 * diagnostic memo, and a found port leads straight into startReception. The check box and the draw
 * button start a reception without naming a port. Code sets the check box only through setChecked,
 * and closing the monitor unchecks it and asks the host to rebuild the tree.
 */
#include "wireless/ui/wirelesscommands.h"

#include "common/waitcursor.h"
#include "settings/ui/messages.h"
#include "wireless/portsearch.h"
#include "wireless/ui/tform_wifi.h"
#include "wireless/wirelessreception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace mirvale {

WirelessCommands::WirelessCommands(AppContext &ctx, QWidget *window, const WirelessWindowHost &host,
                                   const WirelessControls &controls)
    : QObject(window), m_ctx(ctx), m_window(window), m_host(host), m_controls(controls)
{
    setObjectName(QStringLiteral("WirelessCommands"));
    // The reception and the search are children of this object. The monitor is a child of the main
    // window, so it is a dialog of that window.
    m_reception = new WirelessReception(ctx.dir, ctx.db(), ctx.lang, this);
    m_search = new PortSearch(ctx.dir, this);
    m_monitor = new TForm_wifi(ctx, window);
    // Runs after the monitor closed: the check box is cleared to match the ended reception, and
    // the tree is rebuilt around the patient the monitor reports.
    m_monitor->setClosedHandler([this](const PatientRef &patient) {
        setChecked(false);
        if (m_host.rebuildTree)
            m_host.rebuildTree(patient);
    });

    connect(m_search, &PortSearch::candidatesListed, this, [this](const QStringList &ports) {
        if (!m_controls.CBox_com)
            return;
        m_controls.CBox_com->setEnabled(false);
        m_controls.CBox_com->clear();
        m_controls.CBox_com->addItems(ports);
        m_controls.CBox_com->setEnabled(true);
    });
    connect(m_search, &PortSearch::candidateStarted, this, [this](int index, const QString &) {
        // The search numbers its candidates from 1 and the combo box from 0.
        if (m_controls.CBox_com)
            m_controls.CBox_com->setCurrentIndex(index - 1);
    });
    connect(m_search, &PortSearch::diagnostic, this, [this](const QString &line) {
        if (m_controls.Memo1)
            m_controls.Memo1->appendPlainText(line);
    });
    connect(m_search, &PortSearch::candidateGivenUp, this, [this](const QString &port, const QString &why) {
        if (m_controls.Memo1)
            m_controls.Memo1->appendPlainText(port + QStringLiteral(": ") + why);
    });
    connect(m_search, &PortSearch::note, this, [this](const QString &line) {
        if (m_controls.Memo1)
            m_controls.Memo1->appendPlainText(line);
    });
    connect(m_search, &PortSearch::found, this, [this](const QString &port, const QString &) {
        // The search controls are restored before the reception starts. The reception then follows
        // the same path as the check box, but with the found port named.
        endSearchControls();
        emit searchFinished(true);
        if (m_host.beforeReception)
            m_host.beforeReception();
        setChecked(true);
        startReception(port);
    });
    connect(m_search, &PortSearch::failed, this, [this] {
        endSearchControls();
        emit searchFinished(false);
        Messages::information(m_window, m_ctx.text(QStringLiteral("checkDevice")),
                              m_ctx.text(QStringLiteral("sysWarn")));
    });
    connect(m_search, &PortSearch::cancelled, this, [this] { endSearchControls(); });
}

WirelessCommands::~WirelessCommands()
{
    // Stops a running search and ends any reception before the children are deleted with this
    // object.
    m_search->cancel();
    m_reception->end();
}

void WirelessCommands::setPortLister(std::function<QStringList()> lister)
{
    m_search->setPortLister(std::move(lister));
}

void WirelessCommands::setChecked(bool on)
{
    if (!m_controls.CheckBox1)
        return;
    // The blocker stops this change made by code from emitting the check box's signals, so
    // handlers that react to user clicks do not run again.
    const QSignalBlocker block(m_controls.CheckBox1);
    m_controls.CheckBox1->setChecked(on);
}

void WirelessCommands::TBtn_DrawWifiClick()
{
    // The box is checked first so that CheckBox1Click takes its starting branch.
    setChecked(true);
    CheckBox1Click();
}

void WirelessCommands::CheckBox1Click()
{
    if (m_host.startLinkServer)
        m_host.startLinkServer();
    if (m_host.beforeReception)
        m_host.beforeReception();
    // Without a check box the click counts as checked and starts a reception.
    const bool checked = m_controls.CheckBox1 ? m_controls.CheckBox1->isChecked() : true;
    if (!checked) {
        // Closing a visible monitor ends the reception. Otherwise the reception is ended here
        // directly.
        if (m_monitor->isVisible())
            m_monitor->close();
        else
            m_reception->end();
        return;
    }
    // No port is named here; only a successful search passes one.
    startReception(QString());
}

bool WirelessCommands::startReception(const QString &port)
{
    QString key;
    // Without a host callback there is no patient, and the key stays empty, which selects the
    // selUser message.
    const std::optional<PatientRef> patient = m_host.receptionPatient ? m_host.receptionPatient(&key) : std::nullopt;
    if (!patient) {
        setChecked(false);
        Messages::information(m_window, m_ctx.text(key.isEmpty() ? QStringLiteral("selUser") : key),
                              m_ctx.text(QStringLiteral("sysInfo")));
        return false;
    }
    WirelessReception::Started started;
    {
        // The wait cursor lasts only while begin runs; the block ends it before any message box
        // appears.
        WaitCursor wait;
        started = m_reception->begin(*patient, port);
    }
    if (!started.ok()) {
        setChecked(false);
        // A failed preparation shows its own message. Any other failure asks the user to check the
        // device.
        if (started.result == WirelessReception::StartResult::PrepareFailed)
            Messages::error(m_window, started.message);
        else
            Messages::information(m_window, m_ctx.text(QStringLiteral("checkDevice")),
                                  m_ctx.text(QStringLiteral("sysWarn")));
        return false;
    }
    setChecked(true);
    m_monitor->showFor(m_reception, m_host.patientNodeText ? m_host.patientNodeText() : QString());
    return true;
}

void WirelessCommands::SBtn_connectClick()
{
    // A click while a search runs cancels it; the cancelled signal then restores the controls.
    if (m_search->isRunning()) {
        m_search->cancel();
        return;
    }
    if (m_controls.Memo1)
        m_controls.Memo1->clear();
    QString key;
    // The patient is checked before anything starts, so a search is not begun without a patient to
    // file its records under.
    if (!m_host.receptionPatient || !m_host.receptionPatient(&key)) {
        setChecked(false);
        Messages::information(m_window, m_ctx.text(key.isEmpty() ? QStringLiteral("selUser") : key),
                              m_ctx.text(QStringLiteral("sysInfo")));
        return;
    }
    if (m_host.startLinkServer)
        m_host.startLinkServer();
    // Any running reception is ended before probing begins.
    m_reception->end();
    if (m_controls.CBox_com)
        m_controls.CBox_com->setVisible(true);
    if (m_controls.SBtn_connect) {
        // While the search runs the button cancels it.
        m_controls.SBtn_connect->setText(QStringLiteral("×"));
    }
    m_search->start();
}

// Undoes what SBtn_connectClick set up: hides the port list and gives the button back its start
// text and enabled state.
void WirelessCommands::endSearchControls()
{
    if (m_controls.CBox_com)
        m_controls.CBox_com->setVisible(false);
    if (m_controls.SBtn_connect) {
        m_controls.SBtn_connect->setText(QStringLiteral(">"));
        m_controls.SBtn_connect->setEnabled(true);
    }
}

} // namespace mirvale
