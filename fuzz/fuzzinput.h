#pragma once

// Helpers shared by the fuzz targets: a cursor over the input that hands out bytes and small
// numbers without ever reading past the end, and the one-time Qt set-up the readers need.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property every input must keep; a broken one stops the run like a crash, with its text.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzzing {

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    size_t remaining() const { return m_size - m_pos; }

    quint8 u8()
    {
        return m_pos < m_size ? m_data[m_pos++] : 0;
    }
    quint16 u16()
    {
        const quint16 lo = u8();
        return static_cast<quint16>(lo | (u8() << 8));
    }
    // Up to `count` bytes (fewer at the end of the input).
    QByteArray bytes(size_t count)
    {
        const size_t n = count < remaining() ? count : remaining();
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), static_cast<qsizetype>(n));
        m_pos += n;
        return out;
    }
    QByteArray rest() { return bytes(remaining()); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

inline QByteArray whole(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// A core application for the readers that ask one for settings or time zones; messages of the
// readers (qWarning for refused files) are silenced so a run's output stays readable.
inline void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static int argc = 1;
    static char name[] = "mirvale-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// A directory of the process for the targets about files; removed at exit.
inline QString workDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mirvale-fuzz-XXXXXX"));
    return dir.path();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace fuzzing
