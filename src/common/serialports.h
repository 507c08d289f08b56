#pragma once

#include <QString>
#include <QStringList>

namespace mirvale {

// The machine's serial ports as system locations (/dev/ttyUSB0, /dev/rfcomm0), sorted.
QStringList availableSerialPorts();

// A port as stored in the link files: a system location, or a bare number n meaning COMn.
QString portFromSetting(const QString &value);

} // namespace mirvale
