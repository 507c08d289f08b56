/*
 * Lists the machine's serial ports and turns a stored port setting into a port name.
 */
#include "common/serialports.h"

#include "common/inifile.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace mirvale {

QStringList availableSerialPorts()
{
    QStringList ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports << info.systemLocation();
    std::sort(ports.begin(), ports.end());
    return ports;
}

QString portFromSetting(const QString &value)
{
    const QString trimmed = value.trimmed();
    int number = 0;
    if (IniFile::parseInt(trimmed, &number))
        return number > 0 ? QStringLiteral("COM%1").arg(number) : QString();
    return trimmed;
}

} // namespace mirvale
