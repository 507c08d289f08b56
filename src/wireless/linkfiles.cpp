/*
 * Finds the serial port for wireless reception in the hand-over files dev.ini and devCom.ini, and
 * writes the port search's result to devCom.ini. readOne() reads one file's DEVICE and COM and
 * turns COM into a port with portFromSetting(). It accepts that port only after isSerialDevice()
 * confirms the device is present, and it logs every rejection in the choice's ignored list.
 * readLinkPort() falls back to devCom.ini only when dev.ini does not exist, so a bad dev.ini entry
 * gives no port rather than devCom.ini's.
 */
#include "wireless/linkfiles.h"

#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/linkcontract.h"
#include "common/serialports.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <sys/stat.h>

namespace mirvale {
namespace linkfiles {

namespace {
using linkcontract::kComKey;
using linkcontract::kDeviceKey;
using linkcontract::kSystemSection;
} // namespace

QString devIni(const ProgramDir &dir)
{
    return dir.lanFile(linkcontract::kDevIni);
}

QString devComIni(const ProgramDir &dir)
{
    return dir.lanFile(linkcontract::kDevComIni);
}

bool isSerialDevice(const QString &port, QString *why)
{
    // Stores the reason when the caller asked for one and returns false, so each check fails in a
    // single return.
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (port.isEmpty())
        return fail(QStringLiteral("no port"));
    // A name without a leading slash is matched against the enumerated ports, by port name or by
    // system location.
    if (!port.startsWith(QLatin1Char('/'))) {
        // A name such as COM3: only a serial port of that name counts.
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : infos)
            if (info.portName() == port || info.systemLocation() == port)
                return true;
        return fail(QStringLiteral("no serial port is called ") + port);
    }
    // Symbolic names (/dev/serial/by-id/...) count by what they point to.
    const QString target = QFileInfo(port).canonicalFilePath();
    if (target.isEmpty())
        return fail(port + QStringLiteral(" does not exist"));
    struct stat st
    {
    };
    // The resolved path must be a character device; a regular file or a directory there is
    // rejected.
    if (::stat(QFile::encodeName(target).constData(), &st) != 0)
        return fail(port + QStringLiteral(" does not exist"));
    if (!S_ISCHR(st.st_mode))
        return fail(port + QStringLiteral(" is not a character device"));
    // A terminal device: a pseudo-terminal, or a tty the kernel lists (serial, USB and
    // Bluetooth serial ports). The device is not opened here: a Bluetooth port may block.
    if (target.startsWith(QLatin1String("/dev/pts/")) ||
        QFileInfo::exists(QStringLiteral("/sys/class/tty/") + QFileInfo(target).fileName()))
        return true;
    return fail(port + QStringLiteral(" is not a serial device"));
}

namespace {

// One file's entry; false (with the reason in `ignored`) when it gives no usable port.
bool readOne(const QString &path, int comDefault, LinkPortChoice *choice)
{
    IniFile ini(path);
    ini.load();
    const QString name = QFileInfo(path).fileName();
    choice->device = ini.value(kSystemSection, kDeviceKey);
    QString raw = ini.value(kSystemSection, kComKey);
    // A missing COM key is replaced by comDefault only when that is positive; with 0, as
    // publishedPort() passes, the file gives no port. A COM key that is present is used as it
    // stands, even when empty.
    if (!ini.contains(kSystemSection, kComKey)) {
        if (comDefault <= 0) {
            choice->ignored << name + QStringLiteral(": no COM entry");
            return false;
        }
        raw = QString::number(comDefault);
    }
    const QString port = portFromSetting(raw);
    if (port.isEmpty()) {
        choice->ignored << name + QStringLiteral(": COM=") + raw + QStringLiteral(" names no port");
        return false;
    }
    QString why;
    if (!isSerialDevice(port, &why)) {
        choice->ignored << name + QStringLiteral(": COM=") + raw + QStringLiteral(" ignored, ") + why;
        return false;
    }
    // The port is set only after every check passes, while device was already filled in even for a
    // rejected entry.
    choice->port = port;
    return true;
}

} // namespace

LinkPortChoice readLinkPort(const ProgramDir &dir, int comDefault)
{
    LinkPortChoice choice;
    // Only the first existing file is read, and source names it whatever the outcome. With neither
    // file present, source stays None and no port is given.
    if (QFileInfo::exists(devIni(dir))) {
        choice.source = LinkPortChoice::Source::DevIni;
        readOne(devIni(dir), comDefault, &choice);
    } else if (QFileInfo::exists(devComIni(dir))) {
        choice.source = LinkPortChoice::Source::DevComIni;
        readOne(devComIni(dir), comDefault, &choice);
    }
    return choice;
}

QString publishedPort(const ProgramDir &dir, QString *device)
{
    if (!QFileInfo::exists(devIni(dir)))
        return QString();
    LinkPortChoice choice;
    // With comDefault 0, a dev.ini without COM publishes nothing.
    if (!readOne(devIni(dir), 0, &choice))
        return QString();
    if (device)
        *device = choice.device;
    return choice.port;
}

bool writeDevComIni(const ProgramDir &dir, const QString &device, const QString &port, QString *error)
{
    // The lan directory is created when needed before the file is written.
    if (!ensureDirectory(dir.lan())) {
        if (error)
            *error = QStringLiteral("Cannot create ") + dir.lan();
        return false;
    }
    IniFile ini(devComIni(dir));
    // Loading first keeps the file's other keys, which save() writes back together with the two
    // new values.
    ini.load();
    ini.setValue(kSystemSection, kDeviceKey, device);
    ini.setValue(kSystemSection, kComKey, port);
    return ini.save(error);
}

} // namespace linkfiles
} // namespace mirvale
