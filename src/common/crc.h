#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace mirvale {

// CRC-8/MAXIM (Dallas 1-Wire): reflected polynomial 0x8C, initial value 0, no final XOR.
quint8 crc8Maxim(const char *data, qsizetype length, quint8 crc = 0);
inline quint8 crc8Maxim(const QByteArray &data)
{
    return crc8Maxim(data.constData(), data.size());
}

// CRC-CCITT: polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
quint16 crcCcitt(const char *data, qsizetype length, quint16 crc = 0xFFFF);
inline quint16 crcCcitt(const QByteArray &data)
{
    return crcCcitt(data.constData(), data.size());
}

} // namespace mirvale
