/*
 * Computes CRC-8/MAXIM and CRC-CCITT a byte at a time from two 256-entry tables built at compile
 * time. The crc argument lets a caller continue a checksum over several chunks by passing in the
 * previous result.
 */
#include "common/crc.h"

#include <array>

namespace mirvale {
namespace {

constexpr std::array<quint8, 256> makeCrc8Table()
{
    std::array<quint8, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint8 crc = static_cast<quint8>(i);
        // Each entry is the remainder of byte i after eight right shifts, the reflected form used
        // by the 8-bit CRC.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x01) ? static_cast<quint8>((crc >> 1) ^ 0x8C) : static_cast<quint8>(crc >> 1);
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> makeCcittTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = static_cast<quint16>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

constexpr auto kCrc8Table = makeCrc8Table();
constexpr auto kCcittTable = makeCcittTable();

} // namespace

quint8 crc8Maxim(const char *data, qsizetype length, quint8 crc)
{
    for (qsizetype i = 0; i < length; ++i)
        crc = kCrc8Table[static_cast<quint8>(crc ^ static_cast<quint8>(data[i]))];
    return crc;
}

quint16 crcCcitt(const char *data, qsizetype length, quint16 crc)
{
    for (qsizetype i = 0; i < length; ++i) {
        // The high byte, mixed with the data byte, picks the table entry; the low byte moves up
        // into the high byte.
        const quint8 index = static_cast<quint8>((crc >> 8) ^ static_cast<quint8>(data[i]));
        crc = static_cast<quint16>((crc << 8) ^ kCcittTable[index]);
    }
    return crc;
}

} // namespace mirvale
