#pragma once

#include <QString>

// What Mirvale and its link server Tethra agree on: the files they exchange in Mirvale's lan
// directory (Tethra's program directory), the sections and keys in them, and the title under
// which Tethra runs (its window title and the local socket that close requests go to). Both
// programs name these only through this header.
namespace mirvale::linkcontract {

// The title of the link server: its window title, application name and the name of the local
// socket it listens on for close requests. BTD.ini (AppName, AppNum) may give another.
inline const QString kServerTitle = QStringLiteral("Wireless Device");

// The link server as installed in lan, and the working copy that Mirvale starts.
inline const QString kServerProgram = QStringLiteral("tethra");
inline const QString kServerCopy = QStringLiteral("tethra_t");

// The port the link server publishes (section System: DEVICE, COM and ADDRESS).
inline const QString kDevIni = QStringLiteral("dev.ini");
// The port Mirvale's own port search found (section System: DEVICE and COM).
inline const QString kDevComIni = QStringLiteral("devCom.ini");
inline const QString kSystemSection = QStringLiteral("System");
inline const QString kDeviceKey = QStringLiteral("DEVICE");
inline const QString kComKey = QStringLiteral("COM");
inline const QString kAddressKey = QStringLiteral("ADDRESS");

// Mirvale asks the link server to end: section BDT, close_flag = 1.
inline const QString kQuitIni = QStringLiteral("BTD_quit.ini");
inline const QString kQuitSection = QStringLiteral("BDT");
inline const QString kQuitKey = QStringLiteral("close_flag");

// The link server's own settings (name filters, PIN, title).
inline const QString kSettingsIni = QStringLiteral("BTD.ini");

} // namespace mirvale::linkcontract
