#pragma once

#include "common/programdir.h"

#include <QString>
#include <QStringList>

namespace mirvale {

// The port hand-over files in lan: dev.ini, published by the link server, and devCom.ini,
// written by Mirvale's own port search. Both hold section System with DEVICE (the device name)
// and COM (the port: a system location such as /dev/rfcomm0, or a bare number n for COMn).
struct LinkPortChoice
{
    enum class Source { None, DevIni, DevComIni };
    Source source = Source::None; // the file the port came from
    QString device;               // DEVICE of that file
    QString port;                 // a serial device, checked; empty when none could be taken
    // Why a file's entry was not taken (missing key, garbage, not a serial device), one line
    // each, for the reception log.
    QStringList ignored;

    bool hasPort() const { return !port.isEmpty(); }
};

namespace linkfiles {

QString devIni(const ProgramDir &dir);
QString devComIni(const ProgramDir &dir);

// Whether `port` names a serial device this machine has: a character device that is a
// terminal, or a name among the enumerated serial ports. `why` says what is wrong otherwise.
bool isSerialDevice(const QString &port, QString *why = nullptr);

// Reads the port as reception and the port search do: dev.ini when it exists, otherwise
// devCom.ini. `comDefault` is the value of a missing COM key (1 at reception start, 0 for the
// search). An entry that is missing, is not a port, or names no serial device gives no port,
// with its reason in `ignored`; it is never tried blindly.
LinkPortChoice readLinkPort(const ProgramDir &dir, int comDefault);

// The port that the link server has published in dev.ini (COM defaulting to 0), or empty.
QString publishedPort(const ProgramDir &dir, QString *device = nullptr);

// Writes DEVICE and COM into devCom.ini, keeping other keys.
bool writeDevComIni(const ProgramDir &dir, const QString &device, const QString &port, QString *error = nullptr);

} // namespace linkfiles
} // namespace mirvale
