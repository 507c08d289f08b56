#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>

// Little-endian field access on byte buffers with explicit bounds: reads outside the buffer
// give zero, writes outside it change nothing and report false. No pointer casts, so the
// byte order and alignment of the host never matter.
namespace mirvale {
namespace le {

inline quint8 u8(const QByteArray &data, qint64 offset)
{
    if (offset < 0 || offset >= data.size())
        return 0;
    return static_cast<quint8>(data.at(static_cast<qsizetype>(offset)));
}

inline quint16 u16(const QByteArray &data, qint64 offset)
{
    return static_cast<quint16>(u8(data, offset) | (u8(data, offset + 1) << 8));
}

inline quint32 u32(const QByteArray &data, qint64 offset)
{
    return static_cast<quint32>(u16(data, offset)) | (static_cast<quint32>(u16(data, offset + 2)) << 16);
}

// Big-endian 16-bit value, for the few fields that recorders write that way.
inline quint16 u16be(const QByteArray &data, qint64 offset)
{
    return static_cast<quint16>((u8(data, offset) << 8) | u8(data, offset + 1));
}

// The bytes [offset, offset + length), zero-padded where they lie outside the buffer.
inline QByteArray bytes(const QByteArray &data, qint64 offset, qint64 length)
{
    QByteArray out(static_cast<qsizetype>(length > 0 ? length : 0), '\0');
    for (qint64 i = 0; i < length; ++i) {
        const qint64 at = offset + i;
        if (at >= 0 && at < data.size())
            out[static_cast<qsizetype>(i)] = data.at(static_cast<qsizetype>(at));
    }
    return out;
}

inline bool fits(const QByteArray &data, qint64 offset, qint64 length)
{
    return offset >= 0 && length >= 0 && offset <= data.size() && length <= data.size() - offset;
}

inline bool put8(QByteArray &data, qint64 offset, quint8 value)
{
    if (!fits(data, offset, 1))
        return false;
    data[static_cast<qsizetype>(offset)] = static_cast<char>(value);
    return true;
}

inline bool put16(QByteArray &data, qint64 offset, quint16 value)
{
    if (!fits(data, offset, 2))
        return false;
    data[static_cast<qsizetype>(offset)] = static_cast<char>(value & 0xFF);
    data[static_cast<qsizetype>(offset + 1)] = static_cast<char>(value >> 8);
    return true;
}

inline bool put32(QByteArray &data, qint64 offset, quint32 value)
{
    if (!fits(data, offset, 4))
        return false;
    for (int i = 0; i < 4; ++i)
        data[static_cast<qsizetype>(offset + i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return true;
}

inline bool put16be(QByteArray &data, qint64 offset, quint16 value)
{
    if (!fits(data, offset, 2))
        return false;
    data[static_cast<qsizetype>(offset)] = static_cast<char>(value >> 8);
    data[static_cast<qsizetype>(offset + 1)] = static_cast<char>(value & 0xFF);
    return true;
}

// Copies source into data at offset; false (and nothing written) when it does not fit.
inline bool putBytes(QByteArray &data, qint64 offset, const QByteArray &source)
{
    if (!fits(data, offset, source.size()))
        return false;
    std::copy(source.cbegin(), source.cend(), data.begin() + static_cast<qsizetype>(offset));
    return true;
}

} // namespace le
} // namespace mirvale
