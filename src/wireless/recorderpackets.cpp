/*
 * Builds and reads the recorder's packets. frame lays out sync, type, the length byte, the payload
 * and a CRC-8/MAXIM byte over everything before it, and most builders only fill a payload and call
 * frame. startPacket and testValuePacket place their bytes themselves. The BCD helpers serve the
 * type-D result time and the version texts, and decodeVersion and decodeResultTime read what the
 * protocol finds in its buffer.
 */
#include "wireless/recorderpackets.h"

#include "common/crc.h"

namespace mirvale {
namespace recorder {

quint8 checkByte(const char *data, qsizetype length)
{
    return crc8Maxim(data, length);
}

QByteArray frame(quint8 type, const QByteArray &payload)
{
    QByteArray packet;
    packet.reserve(payload.size() + 4);
    packet.append(static_cast<char>(kSync));
    packet.append(static_cast<char>(type));
    // Only the low 8 bits of the size are stored, so a frame describes itself only for payloads of
    // at most 255 bytes.
    packet.append(static_cast<char>(payload.size() & 0xFF));
    packet.append(payload);
    // The check byte covers sync, type, length and payload and comes last, which makes the packet
    // payload + 4 bytes, as reserved above.
    packet.append(static_cast<char>(checkByte(packet.constData(), packet.size())));
    return packet;
}

QByteArray versionQueryLong()
{
    return frame(TypeVersion, QByteArray(6, '\0'));
}

QByteArray versionQueryShort()
{
    return frame(TypeVersion, QByteArray(3, '\0'));
}

QByteArray sendModeConfirmation()
{
    return frame(TypeSendMode, QByteArray(1, '\0'));
}

// Payload of 8 bytes: second, minute, hour, day, month, year low and high byte, weekday. Example:
// year 2024 = 0x07E8 is sent as E8 07.
QByteArray clockAnswer(const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    QByteArray payload;
    payload.append(static_cast<char>(time.second()));
    payload.append(static_cast<char>(time.minute()));
    payload.append(static_cast<char>(time.hour()));
    payload.append(static_cast<char>(date.day()));
    payload.append(static_cast<char>(date.month()));
    payload.append(static_cast<char>(date.year() & 0xFF));
    payload.append(static_cast<char>((date.year() >> 8) & 0xFF));
    // Qt numbers Monday 1 to Sunday 7, so % 7 + 1 turns Sunday 7 into 1, Monday 1 into 2 and
    // Saturday 6 into 7.
    payload.append(static_cast<char>(date.dayOfWeek() % 7 + 1)); // 1 = Sunday .. 7 = Saturday
    return frame(TypeClock, payload);
}

QByteArray startAcknowledgement(bool lastPacketOk)
{
    // Status byte 0 when the last packet was good, 1 otherwise.
    return frame(TypeStart, QByteArray(1, lastPacketOk ? '\0' : '\1'));
}

QByteArray dataAcknowledgement(quint8 number, quint8 status)
{
    QByteArray payload;
    payload.append(static_cast<char>(number));
    payload.append(static_cast<char>(status));
    return frame(TypeData, payload);
}

QByteArray batteryQuery()
{
    return frame(TypeBattery, QByteArray(1, '\0'));
}

QByteArray startPacket(bool storedMeasurement, bool filterFlag, const QByteArray &serialNumber)
{
    // Byte 2 holds 14, the payload length, so 14 + 4 = 18 bytes. Byte 3 is 0x80, and byte 4
    // carries the stored flag in bit 0 and the filter flag in bit 7. Twelve serial bytes follow,
    // cut or padded with zeros, and the check byte over the first 17 bytes sits at 17.
    QByteArray packet(kStartPacketSize, '\0');
    packet[0] = static_cast<char>(kSync);
    packet[1] = static_cast<char>(TypeStart);
    packet[2] = 14;
    packet[3] = static_cast<char>(0x80);
    packet[4] = static_cast<char>((storedMeasurement ? 0x01 : 0x00) | (filterFlag ? 0x80 : 0x00));
    for (int i = 0; i < 12; ++i)
        packet[5 + i] = i < serialNumber.size() ? serialNumber.at(i) : '\0';
    packet[17] = static_cast<char>(checkByte(packet.constData(), 17));
    return packet;
}

QByteArray storedDataPacket(quint8 number, const QByteArray &fileBytes)
{
    QByteArray payload;
    payload.append(static_cast<char>(number));
    payload.append(fileBytes);
    return frame(TypeData, payload);
}

QByteArray liveDataPacket(quint8 number, const QByteArray &sampleBytes, quint8 heartRate, quint16 voltageMv,
                          bool leadOff)
{
    QByteArray payload;
    payload.append(static_cast<char>(number));
    payload.append(sampleBytes);
    payload.append(static_cast<char>(heartRate));
    // The voltage keeps 15 bits and bit 15 is lead-off, sent low byte first. Example: 3000 mV with
    // lead off gives 0x0BB8 | 0x8000 = 0x8BB8, sent as B8 8B.
    const quint16 word = static_cast<quint16>((voltageMv & 0x7FFF) | (leadOff ? 0x8000 : 0));
    payload.append(static_cast<char>(word & 0xFF));
    payload.append(static_cast<char>(word >> 8));
    return frame(TypeData, payload);
}

QByteArray liveEndPacket(quint8 number)
{
    return frame(TypeData, QByteArray(1, static_cast<char>(number)));
}

QByteArray typeDAnnouncement()
{
    return frame(TypeTypeD, QByteArray(kTypeDAnnouncementPayload, '\0'));
}

QByteArray typeDStreamPacket(quint8 number, quint8 phase, const QByteArray &sampleBytes, bool leadOff)
{
    // Payload bytes 0, 3 and 5 are packet offsets 3, 6 and 8, where the protocol reads number,
    // phase and the lead-off bit; the samples start at packet offset 9.
    QByteArray payload(6, '\0');
    payload[0] = static_cast<char>(number);
    payload[3] = static_cast<char>(phase);
    payload[5] = static_cast<char>(leadOff ? 0x80 : 0x00);
    payload.append(sampleBytes);
    return frame(TypeTypeD, payload);
}

QByteArray typeDResultPacket(const QDateTime &time, quint8 heartRate, quint8 resultCode)
{
    // The phase lands at packet offset 6 and the BCD date-time at offsets 9 to 15, the bytes
    // decodeResultTime reads. Heart rate and result code are at 16 and 17. Example: 2024 becomes
    // 0x20 and 0x24.
    QByteArray payload(15, '\0');
    payload[3] = static_cast<char>(kPhaseResult);
    const QDate d = time.date();
    const QTime t = time.time();
    payload[6] = static_cast<char>(toBcd(d.year() / 100));
    payload[7] = static_cast<char>(toBcd(d.year() % 100));
    payload[8] = static_cast<char>(toBcd(d.month()));
    payload[9] = static_cast<char>(toBcd(d.day()));
    payload[10] = static_cast<char>(toBcd(t.hour()));
    payload[11] = static_cast<char>(toBcd(t.minute()));
    payload[12] = static_cast<char>(toBcd(t.second()));
    payload[13] = static_cast<char>(heartRate);
    payload[14] = static_cast<char>(resultCode);
    return frame(TypeTypeD, payload);
}

QByteArray sendModePacket()
{
    QByteArray payload(2, '\0');
    // The first payload byte must be 1; the protocol's send-mode check requires it.
    payload[0] = 1;
    return frame(TypeSendMode, payload);
}

QByteArray clockRequest()
{
    return frame(TypeClock, QByteArray(8, '\0'));
}

QByteArray batteryAnswer(quint8 level)
{
    return frame(TypeBattery, QByteArray(1, static_cast<char>(level)));
}

QByteArray testValuePacket(quint16 value)
{
    // Fixed 6 bytes with the value high byte first and a closing 0xFF instead of a check byte.
    QByteArray packet(6, '\0');
    packet[0] = static_cast<char>(kSync);
    packet[1] = static_cast<char>(TypeTestValue);
    packet[2] = 2;
    packet[3] = static_cast<char>(value >> 8);
    packet[4] = static_cast<char>(value & 0xFF);
    packet[5] = static_cast<char>(0xFF);
    return packet;
}

QByteArray versionAnswer(const QByteArray &versionBytes)
{
    return frame(TypeVersion, versionBytes);
}

int fromBcd(quint8 byte)
{
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    // Example: 0x59 gives 59, while 0x5A gives -1 because its low nibble is 10.
    if (high > 9 || low > 9)
        return -1;
    return high * 10 + low;
}

quint8 toBcd(int value)
{
    // Values are clamped to 0..99 before packing: 123 gives 0x99, and 7 gives 0x07.
    value = qBound(0, value, 99);
    return static_cast<quint8>(((value / 10) << 4) | (value % 10));
}

namespace {

// Two hexadecimal digits joined by "." (0x21 gives "2.1").
QString dottedHex(quint8 byte)
{
    // Each nibble is one hex digit, upper-cased: 0xAB gives "A.B".
    return QStringLiteral("%1.%2").arg(byte >> 4, 0, 16).arg(byte & 0x0F, 0, 16).toUpper();
}

// A BCD byte as a decimal number without leading zeros; a byte that is not BCD is shown as its
// two hexadecimal digits, so that nothing is hidden.
QString bcdText(quint8 byte)
{
    const int value = fromBcd(byte);
    if (value < 0)
        return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return QString::number(value);
}

} // namespace

// Chooses the layout by payload length alone; reading through at() yields 0 past the end, so no
// index goes out of range.
bool decodeVersion(const QByteArray &payload, QString *software, QString *hardware)
{
    const auto at = [&](int i) { return static_cast<quint8>(i < payload.size() ? payload.at(i) : 0); };
    const int length = static_cast<int>(payload.size());
    if (length == 3) {
        *software = dottedHex(at(0));
        *hardware = dottedHex(at(1));
        return true;
    }
    if (length == 6) {
        *software = bcdText(at(0)) + QLatin1Char('.') + bcdText(at(1)) + QLatin1Char('.') + bcdText(at(2)) +
                    QLatin1Char('.') + bcdText(at(3));
        *hardware = dottedHex(at(4));
        return true;
    }
    if (length >= 8) {
        *software = bcdText(at(0)) + QLatin1Char('.') + bcdText(at(1)) + QLatin1Char('.') + bcdText(at(2)) +
                    QLatin1Char('.') + QChar::fromLatin1(static_cast<char>(at(3))) + bcdText(at(4)) + bcdText(at(5));
        *hardware = dottedHex(at(6));
        return true;
    }
    // Lengths 0 to 2, 4, 5 and 7 return false and leave both outputs untouched.
    return false;
}

QDateTime decodeResultTime(const char *packet)
{
    // packet points at the sync byte of a whole result packet, so at least 16 bytes must be
    // readable.
    const auto bcd = [&](int i) { return fromBcd(static_cast<quint8>(packet[i])); };
    const int century = bcd(9);
    const int yy = bcd(10);
    const int month = bcd(11);
    const int day = bcd(12);
    const int hour = bcd(13);
    const int minute = bcd(14);
    const int second = bcd(15);
    // A single non-BCD byte makes the whole result invalid.
    if (century < 0 || yy < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return {};
    // Century and year join as 0x20, 0x24 → 20 * 100 + 24 = 2024; an impossible date such as month
    // 13 fails isValid below.
    const QDate date(century * 100 + yy, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace recorder
} // namespace mirvale
