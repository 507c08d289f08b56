/*
 * Implements a Bluetooth kit that plays a script. SimScript::parse turns the text into switches,
 * radios, queued discovery outcomes and SimDevice entries, and SimulatedKit answers the
 * BluetoothKit calls from that state, logging many of them in m_calls. Discovery and port opening
 * finish later in QTimer callbacks, so their results arrive as signals from the event loop. A port
 * needs preparePort, then openPort, and finishOpen then creates a real PseudoTerminal. A
 * generation counter, raised by closePort and by each open request, lets late callbacks see that
 * they are stale.
 */
#include "linkserver/simkit.h"

#include "linkserver/pseudoterminal.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTimer>

namespace mirvale::linkserver {

namespace {

// Failure codes this kit reports through KitStatus::failure and portAfterOpen. A successful open
// reports 0 instead.
enum Code { kNoRadio = 1, kUnreachable = 2, kRefused = 3, kNoDevice = 4, kBusy = 5, kOpenFailed = 7, kNoName = 8 };

// Accepts exactly "on"/"1" or "off"/"0", case-sensitive. On any other value *out is left untouched
// and false is returned, which the callers turn into a parse error.
bool parseSwitch(const QString &value, bool *out)
{
    if (value == QLatin1String("on") || value == QLatin1String("1")) {
        *out = true;
        return true;
    }
    if (value == QLatin1String("off") || value == QLatin1String("0")) {
        *out = false;
        return true;
    }
    return false;
}

// Accepts only a decimal integer from 0 to max. For example "600001" for discovery-ms fails, and a
// negative or non-numeric value also leaves *out unchanged.
bool parseCount(const QString &value, int *out, int max)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 0 || n > max)
        return false;
    *out = n;
    return true;
}

} // namespace

std::optional<SimScript> SimScript::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The size is checked before reading, so an oversized file is rejected without being loaded.
    if (file.size() > 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1: larger than 1 MiB, not a script").arg(path);
        return std::nullopt;
    }
    QString why;
    auto script = parse(QString::fromUtf8(file.readAll()), &why);
    // Parse errors name only the file, while open and size errors give the full path.
    if (!script && error)
        *error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why);
    return script;
}

std::optional<SimScript> SimScript::parse(const QString &text, QString *error)
{
    SimScript s;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Errors report 1-based line numbers. The lambda returns std::nullopt, so every branch can
    // return its result directly.
    auto fail = [&](int line, const QString &what) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return std::nullopt;
    };
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        const int hash = line.indexOf(QLatin1Char('#'));
        // A "#" starts a comment only when an even number of double quotes comes before it, so in
        // name="A#1" the "#" is kept. Only the first "#" on the line is examined.
        if (hash >= 0 && line.left(hash).count(QLatin1Char('"')) % 2 == 0)
            line.truncate(hash);
        // Double quotes group words, so name="Lorimex X" arrives as one word holding name=Lorimex
        // X.
        const QStringList words = QProcess::splitCommand(line.trimmed());
        if (words.isEmpty())
            continue;
        const QString &verb = words.first();
        const int n = i + 1;
        if (verb == QLatin1String("bluetooth") || verb == QLatin1String("stack")) {
            // Both switches share this branch by pointing target at the field to set.
            bool *target = verb == QLatin1String("stack") ? &s.stack : &s.bluetooth;
            if (words.size() != 2 || !parseSwitch(words.at(1), target))
                return fail(n, verb + QStringLiteral(" takes on or off"));
        } else if (verb == QLatin1String("radio")) {
            int kind = 0;
            if (words.size() != 2 || !parseCount(words.at(1), &kind, 255))
                return fail(n, QStringLiteral("radio takes a stack kind"));
            // Kinds are kept in script order. radios() later names them sim0, sim1, and so on.
            s.radios << kind;
        } else if (verb == QLatin1String("discovery-ms") || verb == QLatin1String("open-ms")) {
            int ms = 0;
            if (words.size() != 2 || !parseCount(words.at(1), &ms, 600000))
                return fail(n, verb + QStringLiteral(" takes milliseconds"));
            (verb == QLatin1String("open-ms") ? s.openMs : s.discoveryMs) = ms;
        } else if (verb == QLatin1String("discovery")) {
            const QString what = words.value(1);
            if (words.size() != 2)
                return fail(n, QStringLiteral("discovery takes error, empty or all"));
            if (what == QLatin1String("error"))
                s.outcomes << Outcome::Error;
            else if (what == QLatin1String("empty"))
                s.outcomes << Outcome::Empty;
            else if (what == QLatin1String("all"))
                s.outcomes << Outcome::All;
            else
                return fail(n, QStringLiteral("discovery takes error, empty or all"));
        } else if (verb == QLatin1String("device")) {
            SimDevice d;
            // An address that plainAddress turns into an empty string is rejected. The kit form is
            // stored because device() compares against it.
            const QString plain = BluetoothKit::plainAddress(words.value(1));
            if (plain.isEmpty())
                return fail(n, QStringLiteral("device needs an address AA:BB:CC:DD:EE:FF"));
            d.address = BluetoothKit::kitAddress(plain);
            for (int w = 2; w < words.size(); ++w) {
                const QString &word = words.at(w);
                const int eq = word.indexOf(QLatin1Char('='));
                // eq <= 0 rejects a word with no "=" and one that starts with "=", so every
                // setting has a key. A value may be empty.
                if (eq <= 0)
                    return fail(n, QStringLiteral("\"%1\" is not key=value").arg(word));
                const QString key = word.left(eq);
                const QString value = word.mid(eq + 1);
                bool flag = false;
                if (key == QLatin1String("name")) {
                    d.name = value;
                } else if (key == QLatin1String("pin")) {
                    d.pin = value;
                    d.hasPin = true;
                } else if (key == QLatin1String("paired") && parseSwitch(value, &flag)) {
                    d.paired = flag;
                } else if (key == QLatin1String("pin-request") && parseSwitch(value, &flag)) {
                    d.pinViaRequest = flag;
                } else if (key == QLatin1String("name-read") && value == QLatin1String("fail")) {
                    d.nameReadFails = true;
                } else if (key == QLatin1String("vanish") && value == QLatin1String("pair")) {
                    d.vanishOnPair = true;
                } else if (key == QLatin1String("prepare") && value == QLatin1String("error")) {
                    d.prepareError = true;
                } else if (key == QLatin1String("open")) {
                    // The list order must match SimDevice::Open (Ok, Error, Fail, Busy, Broken),
                    // because the index is cast straight to the enum.
                    static const QStringList kinds{QStringLiteral("ok"), QStringLiteral("error"),
                                                   QStringLiteral("fail"), QStringLiteral("busy"),
                                                   QStringLiteral("broken")};
                    const int k = kinds.indexOf(value);
                    if (k < 0)
                        return fail(n, QStringLiteral("open takes ok, error, fail, busy or broken"));
                    d.open = SimDevice::Open(k);
                } else if (key == QLatin1String("close-after") && parseCount(value, &d.closeAfterMs, 3600000)) {
                } else {
                    // close-after is consumed by its parseCount in the condition (0 to 3600000
                    // ms), so a bad value also ends up here.
                    return fail(n, QStringLiteral("unknown or bad device setting \"%1\"").arg(word));
                }
            }
            s.devices << d;
        } else {
            return fail(n, QStringLiteral("unknown statement \"%1\"").arg(verb));
        }
    }
    // With bluetooth on and no radio statement, the script gets one radio of kind 0. With
    // bluetooth off, the list stays as written.
    if (s.radios.isEmpty() && s.bluetooth)
        s.radios << 0;
    return s;
}

SimulatedKit::SimulatedKit(const SimScript &script, const QString &origin, QObject *parent)
    : BluetoothKit(parent), m_script(script), m_origin(origin)
{}

SimulatedKit::~SimulatedKit() = default;

KitStatus SimulatedKit::load()
{
    m_calls << QStringLiteral("load");
    m_loaded = true;
    return KitStatus::success();
}

void SimulatedKit::unload()
{
    m_calls << QStringLiteral("unload");
    // Passes false, so unloading emits no portBeforeClose.
    releasePort(false);
    m_loaded = false;
}

bool SimulatedKit::bluetoothUsable() const
{
    return m_loaded && m_script.bluetooth;
}

bool SimulatedKit::stackPresent(int kind) const
{
    // Only stack kind 0 counts as present, whatever kinds the radio statements list.
    return m_loaded && m_script.stack && kind == 0;
}

QString SimulatedKit::description() const
{
    const QString name = m_origin.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(QFileInfo(m_origin).fileName());
    return QStringLiteral("Bluetooth kit: simulated%1, %2 devices").arg(name).arg(m_script.devices.size());
}

QList<KitRadio> SimulatedKit::radios()
{
    QList<KitRadio> out;
    // With bluetooth off no radios are listed, even when the script has radio statements.
    if (!m_script.bluetooth)
        return out;
    for (int i = 0; i < m_script.radios.size(); ++i)
        out << KitRadio{QStringLiteral("sim%1").arg(i), m_script.radios.at(i), QStringLiteral("Simulated radio")};
    return out;
}

KitStatus SimulatedKit::discover(const KitRadio &radio, int duration)
{
    m_calls << QStringLiteral("discover %1 %2").arg(radio.id).arg(duration);
    if (!m_script.bluetooth)
        return KitStatus::failure(kNoRadio, QStringLiteral("no radio"));
    // Only one discovery runs at a time, because the flag is cleared only in the completion
    // callback.
    if (m_discovering)
        return KitStatus::failure(kBusy, QStringLiteral("a discovery is running"));
    m_discovering = true;
    // Each discovery takes the next queued outcome, and once the queue is empty every discovery
    // finds all devices. For example, after "discovery error" and "discovery empty", the first
    // discovery fails, the second finds nothing, and the third onward find every device that has
    // not vanished.
    const SimScript::Outcome outcome =
        m_script.outcomes.isEmpty() ? SimScript::Outcome::All : m_script.outcomes.takeFirst();
    // Even a zero delay defers discoveryStarted to the event loop, so it is emitted after
    // discover() has returned.
    QTimer::singleShot(0, this, [this] { emit discoveryStarted(); });
    QTimer::singleShot(m_script.discoveryMs, this, [this, outcome] {
        m_discovering = false;
        if (outcome == SimScript::Outcome::Error) {
            emit discoveryComplete(false, {});
            return;
        }
        QStringList found;
        if (outcome == SimScript::Outcome::All)
            for (const SimDevice &d : std::as_const(m_script.devices))
                if (!d.vanished)
                    found << d.address;
        emit discoveryComplete(true, found);
    });
    return KitStatus::success();
}

SimDevice *SimulatedKit::device(const QString &address)
{
    // Returns the first device with this exact kit-form address. If that device has vanished, the
    // result is null even when a later entry has the same address.
    for (SimDevice &d : m_script.devices)
        if (d.address == address)
            return d.vanished ? nullptr : &d;
    return nullptr;
}

KitStatus SimulatedKit::readName(const QString &address, QString *name)
{
    SimDevice *d = device(address);
    if (!d)
        return KitStatus::failure(kUnreachable, QStringLiteral("device not reachable"));
    if (d->nameReadFails)
        return KitStatus::failure(kNoName, QStringLiteral("name not readable"));
    *name = d->name;
    return KitStatus::success();
}

KitStatus SimulatedKit::readPaired(const QString &address, bool *paired)
{
    SimDevice *d = device(address);
    if (!d)
        return KitStatus::failure(kUnreachable, QStringLiteral("device not reachable"));
    *paired = d->paired;
    return KitStatus::success();
}

KitStatus SimulatedKit::pair(const QString &address, const QString &pin)
{
    m_calls << QStringLiteral("pair %1 %2").arg(address, pin);
    SimDevice *d = device(address);
    if (!d)
        return KitStatus::failure(kUnreachable, QStringLiteral("device not reachable"));
    // The first pair attempt marks the device vanished for good. From then on discovery leaves it
    // out and every lookup treats it as unreachable.
    if (d->vanishOnPair) {
        d->vanished = true;
        return KitStatus::failure(kUnreachable, QStringLiteral("device went away while pairing"));
    }
    // An already paired device succeeds without any PIN check.
    if (d->paired)
        return KitStatus::success();
    // With pin-request the call only marks a request as pending. Pairing is decided later, when
    // openAuthenticator emits pinRequested and answerPin supplies the PIN.
    if (d->pinViaRequest) {
        d->pinRequestPending = true;
        return KitStatus::success();
    }
    // A device with no scripted pin accepts any PIN, including an empty one.
    if (d->hasPin && d->pin != pin)
        return KitStatus::failure(kRefused, QStringLiteral("PIN refused"));
    d->paired = true;
    return KitStatus::success();
}

KitStatus SimulatedKit::unpair(const QString &address)
{
    m_calls << QStringLiteral("unpair %1").arg(address);
    SimDevice *d = device(address);
    if (!d)
        return KitStatus::failure(kUnreachable, QStringLiteral("device not reachable"));
    d->paired = false;
    return KitStatus::success();
}

KitStatus SimulatedKit::closeAuthenticator()
{
    m_authenticatorOpen = false;
    return KitStatus::success();
}

KitStatus SimulatedKit::openAuthenticator(const KitRadio &radio)
{
    if (!m_script.bluetooth || radio.id.isEmpty())
        return KitStatus::failure(kNoRadio, QStringLiteral("no radio"));
    m_authenticatorOpen = true;
    // Each opening re-emits pinRequested for every device still pending, so pair() may come before
    // or after openAuthenticator.
    for (SimDevice &d : m_script.devices) {
        if (d.vanished || !d.pinRequestPending)
            continue;
        emit pinRequested(d.address);
    }
    return KitStatus::success();
}

void SimulatedKit::answerPin(const QString &address, const QString &pin)
{
    m_calls << QStringLiteral("answer %1 %2").arg(address, pin);
    SimDevice *d = device(address);
    // Answers are ignored while the authenticator is closed or when no request is pending. A wrong
    // PIN clears the request and leaves the device unpaired.
    if (!d || !m_authenticatorOpen || !d->pinRequestPending)
        return;
    d->pinRequestPending = false;
    d->paired = !d->hasPin || d->pin == pin;
}

KitStatus SimulatedKit::closePort()
{
    m_calls << QStringLiteral("close port");
    ++m_generation; // an answer still on its way is dropped
    // Clearing m_opening also stops a callback from acting even when its generation still matches.
    m_opening = false;
    releasePort(true);
    return KitStatus::success();
}

void SimulatedKit::releasePort(bool announce)
{
    if (!m_pty)
        return;
    if (announce)
        emit portBeforeClose(m_portAddress);
    // The holder's serial port on the slave path is closed before the pseudo-terminal pair.
    m_holder.reset();
    m_pty.reset();
    m_portPath.clear();
}

void SimulatedKit::dropPort()
{
    releasePort(true);
}

KitStatus SimulatedKit::preparePort(const QString &address, const KitRadio &radio, const QString &service)
{
    m_calls << QStringLiteral("prepare %1 %2").arg(address, service);
    // The prepared flag is cleared before any check, so a failed prepare also makes a following
    // openPort fail. The address is stored even when no device has it.
    m_portPrepared = false;
    m_portAddress = address;
    SimDevice *d = device(address);
    if (!d)
        return KitStatus::failure(kNoDevice, QStringLiteral("device not reachable"));
    if (d->prepareError)
        return KitStatus::failure(kNoDevice, QStringLiteral("no serial port service"));
    // The service must equal kSerialPortService, ignoring case, and the radio needs a non-empty
    // id.
    if (radio.id.isEmpty() || service.compare(kSerialPortService, Qt::CaseInsensitive) != 0)
        return KitStatus::failure(kNoDevice, QStringLiteral("no serial port service"));
    m_portPrepared = true;
    return KitStatus::success();
}

KitStatus SimulatedKit::openPort()
{
    m_calls << QStringLiteral("open port");
    SimDevice *d = device(m_portAddress);
    if (!m_portPrepared || !d)
        return KitStatus::failure(kNoDevice, QStringLiteral("port not bound to a device"));
    // open=error fails at once. Every other kind succeeds here and is settled in finishOpen.
    if (d->open == SimDevice::Open::Error)
        return KitStatus::failure(kOpenFailed, QStringLiteral("open request refused"));
    // A request made while a port is open or an open is pending succeeds without starting another
    // timer.
    if (m_pty || m_opening)
        return KitStatus::success();
    m_opening = true;
    // Each request gets a new generation, and the timer captures it. A closePort in between raises
    // the counter, so the late callback does nothing.
    const quint64 generation = ++m_generation;
    QTimer::singleShot(m_script.openMs, this, [this, generation] { finishOpen(generation); });
    return KitStatus::success();
}

void SimulatedKit::finishOpen(quint64 generation)
{
    if (generation != m_generation || !m_opening)
        return;
    m_opening = false;
    SimDevice *d = device(m_portAddress);
    // A device that vanished during the delay, or one scripted open=fail, gets an empty path and
    // kOpenFailed.
    if (!d || d->open == SimDevice::Open::Fail) {
        emit portAfterOpen(QString(), kOpenFailed);
        return;
    }
    auto pty = std::make_unique<PseudoTerminal>();
    QString error;
    if (!pty->open(&error)) {
        emit portAfterOpen(QString(), kOpenFailed);
        return;
    }
    m_portPath = pty->slavePath();
    // If the holder cannot open the slave, it is discarded and the port stays unheld.
    if (d->open == SimDevice::Open::Busy) {
        // Another program holds the port, the way serial ports are held: lock file and all.
        m_holder = std::make_unique<QSerialPort>(m_portPath);
        if (!m_holder->open(QIODevice::ReadWrite))
            m_holder.reset();
    }
    // The pair is destroyed here, so m_pty below becomes null while a path that names no node is
    // still reported.
    if (d->open == SimDevice::Open::Broken) {
        // The node is gone before anyone can open it.
        pty.reset();
        m_portPath = QStringLiteral("/dev/pts/simulated-gone");
    }
    m_pty = std::move(pty);
    const int closeAfter = d->closeAfterMs;
    emit portOpened(m_portPath);
    emit portAfterOpen(m_portPath, 0);
    // close-after defaults to -1, which means never, and 0 drops the port on the next pass of the
    // event loop. The callback checks the generation, so a port that was closed and opened again
    // in the meantime is not dropped.
    if (closeAfter >= 0)
        QTimer::singleShot(closeAfter, this, [this, generation] {
            if (generation == m_generation)
                dropPort();
        });
}

QString SimulatedKit::assignedPort() const
{
    return m_portPath;
}

} // namespace mirvale::linkserver
