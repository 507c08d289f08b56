#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The recorder's packet frame: sync byte 0xA5, type, payload length L, L payload bytes and a
// CRC-8/MAXIM check byte over everything before it. Packets are L + 4 bytes long.
namespace mirvale {
namespace recorder {

inline constexpr quint8 kSync = 0xA5;

enum PacketType : quint8 {
    TypeVersion = 0x11,
    TypeClock = 0x33,
    TypeStart = 0x55,
    TypeSendMode = 0x66,
    TypeData = 0xAA,
    TypeTypeD = 0xDD,
    TypeTestValue = 0xEE,
    TypeBattery = 0xFF,
};

// Type-D stream phase codes.
inline constexpr quint8 kPhasePrepare = 0x50;
inline constexpr quint8 kPhasePrepare2 = 0x51;
inline constexpr quint8 kPhaseMeasure = 0x52;
inline constexpr quint8 kPhaseResult = 0x54;
inline bool isStreamPhase(quint8 code)
{
    return code == 0x50 || code == 0x51 || code == 0x52 || (code >= 0xA0 && code <= 0xAF);
}

// Start packets are 18 bytes; the type-D announcement is 60 bytes (L = 56).
inline constexpr int kStartPacketSize = 18;
inline constexpr int kTypeDAnnouncementPayload = 56;

// A framed packet with its check byte.
QByteArray frame(quint8 type, const QByteArray &payload);
// The check byte of the first `length` bytes.
quint8 checkByte(const char *data, qsizetype length);

// Packets sent to the recorder.
QByteArray versionQueryLong();  // A5 11 06 00 00 00 00 00 00 C
QByteArray versionQueryShort(); // A5 11 03 00 00 00 C, sent 40 ms after the long one
QByteArray sendModeConfirmation();
QByteArray clockAnswer(const QDateTime &now);
QByteArray startAcknowledgement(bool lastPacketOk);
QByteArray dataAcknowledgement(quint8 number, quint8 status);
QByteArray batteryQuery();

// Packets sent by a recorder (the simulator and the tests build them with these).
QByteArray startPacket(bool storedMeasurement, bool filterFlag, const QByteArray &serialNumber);
QByteArray storedDataPacket(quint8 number, const QByteArray &fileBytes); // L = bytes + 1; no bytes: end of file
QByteArray liveDataPacket(quint8 number, const QByteArray &sampleBytes, quint8 heartRate, quint16 voltageMv,
                          bool leadOff);
QByteArray liveEndPacket(quint8 number);
QByteArray typeDAnnouncement();
QByteArray typeDStreamPacket(quint8 number, quint8 phase, const QByteArray &sampleBytes, bool leadOff);
QByteArray typeDResultPacket(const QDateTime &time, quint8 heartRate, quint8 resultCode);
QByteArray sendModePacket();
QByteArray clockRequest();
QByteArray batteryAnswer(quint8 level);
QByteArray testValuePacket(quint16 value); // A5 EE 02 hi lo FF, no check byte
QByteArray versionAnswer(const QByteArray &versionBytes);

// Version texts of a version answer's payload (L bytes). Returns false for the lengths that
// leave the shown versions unchanged (4, 5 and 7).
bool decodeVersion(const QByteArray &payload, QString *software, QString *hardware);

// Two BCD digits as a number; a nibble above 9 gives -1.
int fromBcd(quint8 byte);
quint8 toBcd(int value);

// The date-time of a type-D result packet (q[9] .. q[15] as BCD); invalid fields give an
// invalid date-time.
QDateTime decodeResultTime(const char *packet);

} // namespace recorder
} // namespace mirvale
