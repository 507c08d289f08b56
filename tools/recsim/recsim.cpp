/*
 * Plays the recorder side of the serial link so Mirvale can be tested without hardware.
 * parseOptions turns the command line into Options holding an ordered list of Steps, and run opens
 * a Device on a pseudo-terminal or a given path and executes the steps in turn, stopping at the
 * first one that fails. Device keeps a receive buffer and a queue of parsed packets. Version and
 * battery queries are answered inside parse as soon as they arrive, and every other packet is
 * queued for waitFor or takeAcks. The stored, live type-B and type-D players build their frames
 * with the recorderpackets helpers, using waveform bytes from ecgBytes. Random noise comes from a
 * seeded generator, so a run can be repeated byte for byte.
 */
#include "recsim/recsim.h"

#include "wireless/recorderpackets.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace mirvale {
namespace recsim {

using namespace recorder;

namespace {

// splitmix64: the same seed gives the same noise everywhere.
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Returns a value in [low, high], both ends included, and needs high >= low. For example,
    // range(0, 3) is next() % 4 added to 0.
    int range(int low, int high) { return low + static_cast<int>(next() % quint64(high - low + 1)); }

private:
    quint64 m_state;
};

// One received frame with its header and check byte removed: the type byte and the payload only.
struct Packet
{
    quint8 type = 0;
    QByteArray payload;
};

// The recorder's end of the link: raw bytes on a file descriptor, Mirvale's packets parsed as
// they come, version and battery queries answered at once.
class Device
{
public:
    // Keeps references to options and out, so both must outlive the Device. Both fds start at -1
    // (closed).
    Device(const Options &options, QTextStream &out) : m_options(options), m_out(out), m_random(options.seed) {}
    // In pty mode the slave end is kept open by the simulator itself for its whole lifetime, and
    // both ends are closed here.
    ~Device()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    // In pty mode both ends are put into raw mode and the slave's path is printed as "device
    // PATH", the name Mirvale is to open. In device mode only the given path is opened. Either way
    // the fd is then switched to non-blocking, which is why writeAll has to handle EAGAIN.
    bool open(QString *error)
    {
        if (m_options.pty) {
            char name[256] = {};
            if (::openpty(&m_fd, &m_slave, name, nullptr, nullptr) != 0) {
                *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            makeRaw(m_slave);
            makeRaw(m_fd);
            m_out << "device " << name << Qt::endl;
        } else {
            m_fd = ::open(m_options.device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            if (m_fd < 0) {
                *error = QStringLiteral("%1: %2").arg(m_options.device, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            makeRaw(m_fd);
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Unless withNoise is false, a random run of 0 to --noise bytes is written before the packet,
    // and its length is added to noiseBytes. Returns false as soon as either write fails.
    bool write(const QByteArray &bytes, bool withNoise = true)
    {
        if (withNoise && m_options.noise > 0) {
            QByteArray noise(m_random.range(0, m_options.noise), '\0');
            for (char &c : noise)
                c = static_cast<char>(m_random.next() & 0xFF);
            m_noiseBytes += noise.size();
            if (!writeAll(noise))
                return false;
        }
        return writeAll(bytes);
    }

    // Reads for up to timeoutMs (at least one poll).
    void pump(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            pollfd p{m_fd, POLLIN, 0};
            const int left = qMax(0, timeoutMs - static_cast<int>(clock.elapsed()));
            if (::poll(&p, 1, left) > 0 && (p.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0) {
                    m_in.append(buffer, static_cast<int>(n));
                    parse();
                }
            }
        } while (clock.elapsed() < timeoutMs && m_packets.empty());
    }

    // The next packet of the given type (others are dropped), or nothing after timeoutMs.
    bool waitFor(quint8 type, int timeoutMs, Packet *packet)
    {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            while (!m_packets.empty()) {
                Packet p = m_packets.front();
                m_packets.pop_front();
                if (p.type == type) {
                    if (packet)
                        *packet = p;
                    return true;
                }
            }
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            if (left <= 0)
                return false;
            pump(left);
        }
    }

    // Takes every data acknowledgement received so far.
    std::vector<std::pair<int, int>> takeAcks()
    {
        std::vector<std::pair<int, int>> acks;
        for (auto it = m_packets.begin(); it != m_packets.end();) {
            if (it->type == TypeData && it->payload.size() == 2) {
                acks.emplace_back(static_cast<quint8>(it->payload[0]), static_cast<quint8>(it->payload[1]));
                it = m_packets.erase(it);
            } else {
                ++it;
            }
        }
        return acks;
    }

    // Sleeps while still reading, so version and battery queries keep being answered during
    // pauses. While packets are queued, pump polls only once per call, but that poll may still
    // block for the whole remaining time.
    void sleepPumping(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            pump(static_cast<int>(ms - clock.elapsed()));
    }

    int versionQueries() const { return m_versionQueries; }
    int batteryQueries() const { return m_batteryQueries; }
    qint64 noiseBytes() const { return m_noiseBytes; }
    QByteArray &versionAnswerPayload() { return m_versionPayload; }

private:
    // A descriptor that is not a terminal fails tcgetattr and is left unchanged, so --device can
    // also point at a plain file or pipe.
    static void makeRaw(int fd)
    {
        termios t{};
        if (::tcgetattr(fd, &t) != 0)
            return;
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(fd, TCSANOW, &t);
    }

    // Keeps writing after partial writes. On EAGAIN, EINTR or a zero-byte write it waits up to 50
    // ms for the line to become writable, then reads any pending input. Any other error returns
    // false, leaving the rest of the bytes unsent.
    bool writeAll(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
            drainInput(); // never let Mirvale's answers block the line
        }
        return true;
    }

    // A single non-blocking read; anything received goes through parse.
    void drainInput()
    {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_in.append(buffer, static_cast<int>(n));
            parse();
        }
    }

    // A frame is: sync byte, type, length, payload, check byte, so length + 4 bytes in all, with
    // the check taken over the first length + 3. For example, a 2-byte payload makes a 6-byte
    // frame checked over 5 bytes. A wrong sync byte or a failed check moves on one byte to find
    // the next frame. An incomplete frame stops the scan, keeping its bytes for the next read.
    // Only consumed bytes are removed at the end.
    void parse()
    {
        int p = 0;
        while (p + 4 <= m_in.size()) {
            if (static_cast<quint8>(m_in[p]) != kSync) {
                ++p;
                continue;
            }
            const int length = static_cast<quint8>(m_in[p + 2]);
            if (p + length + 4 > m_in.size())
                break;
            if (checkByte(m_in.constData() + p, length + 3) != static_cast<quint8>(m_in[p + length + 3])) {
                ++p;
                continue;
            }
            Packet packet{static_cast<quint8>(m_in[p + 1]), m_in.mid(p + 3, length)};
            p += length + 4;
            // Every version query is counted, but it is answered only when its payload is six
            // bytes and an answer payload has been set.
            if (packet.type == TypeVersion) {
                ++m_versionQueries;
                if (packet.payload.size() == 6 && !m_versionPayload.isEmpty())
                    writeAll(versionAnswer(m_versionPayload));
            } else if (packet.type == TypeBattery) {
                ++m_batteryQueries;
                writeAll(batteryAnswer(static_cast<quint8>(m_options.batteryLevel)));
            } else {
                m_packets.push_back(packet);
            }
        }
        m_in.remove(0, p);
    }

    // A reference to the options run() holds, so Options must outlive this Device.
    const Options &m_options;
    QTextStream &m_out;
    Random m_random;
    int m_fd = -1;
    int m_slave = -1;
    QByteArray m_in;
    std::deque<Packet> m_packets;
    int m_versionQueries = 0;
    int m_batteryQueries = 0;
    qint64 m_noiseBytes = 0;
    QByteArray m_versionPayload;
};

// XORs one byte with 0x5A. For a packet longer than four bytes this is the middle payload byte: a
// 10-byte packet has byte 3 + 3 = 6 changed. A packet of four bytes or fewer has its last byte
// changed instead.
QByteArray damaged(QByteArray packet)
{
    const int at = packet.size() > 4 ? 3 + (packet.size() - 4) / 2 : packet.size() - 1;
    packet[at] = static_cast<char>(packet.at(at) ^ 0x5A);
    return packet;
}

// Sends up to three start packets and waits timeoutMs for a TypeStart reply after each one. A
// write failure returns false at once, without retrying.
bool startExchange(Device &device, const Options &options, const Step &step, bool stored, QTextStream &err)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!device.write(startPacket(stored, step.filter, options.serial)))
            return false;
        if (device.waitFor(TypeStart, options.timeoutMs, nullptr))
            return true;
    }
    err << "mirvale-recsim: no start acknowledgement\n";
    return false;
}

// The file is cut into chunk-byte packets numbered by their index in 8 bits, followed by one empty
// closing packet. With 250 bytes and chunk 100 that gives payloads of 100, 100 and 50 bytes plus
// the empty packet 3, so last is 3. The damage and lose sets are copies, and each entry is erased
// when it is used, so every listed packet is spoiled only on its first sending.
bool playStored(Device &device, const Options &options, const Step &step, QTextStream &out, QTextStream &err)
{
    QFile file(step.file);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "mirvale-recsim: " << step.file << ": " << file.errorString() << "\n";
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::vector<QByteArray> packets;
    for (qsizetype at = 0; at < bytes.size(); at += step.chunk)
        packets.push_back(storedDataPacket(static_cast<quint8>(packets.size()), bytes.mid(at, step.chunk)));
    packets.push_back(storedDataPacket(static_cast<quint8>(packets.size()), {}));
    const int last = static_cast<int>(packets.size()) - 1;
    std::set<int> damage = step.damage;
    std::set<int> lose = step.lose;
    int sent = 0;
    int resent = 0;
    if (step.sendMode) {
        device.write(sendModePacket());
        device.waitFor(TypeSendMode, options.timeoutMs, nullptr);
    }
    if (!startExchange(device, options, step, true, err))
        return false;
    // Stop-and-wait mode: each packet waits up to 500 ms for its acknowledgement, and the packet
    // is sent again on silence. Eleven silences in a row fail the whole transfer.
    if (step.sendMode) {
        int i = 0;
        int silent = 0;
        while (true) {
            // A lost packet counts as sent, but the recorder moves straight on to the next one.
            // The closing packet is never skipped, even when its number is listed.
            if (lose.erase(i) && i < last) {
                ++sent;
                ++i; // lost on the way: the recorder goes on with the next one
            }
            const QByteArray packet = damage.erase(i) ? damaged(packets[size_t(i)]) : packets[size_t(i)];
            device.write(packet);
            ++sent;
            Packet ack;
            if (!device.waitFor(TypeData, 500, &ack) || ack.payload.size() != 2) {
                if (++silent > 10) {
                    err << "mirvale-recsim: no acknowledgement for packet " << i << "\n";
                    return false;
                }
                ++resent;
                continue;
            }
            silent = 0;
            const int number = static_cast<quint8>(ack.payload[0]);
            const int status = static_cast<quint8>(ack.payload[1]);
            // Status 0 with the low eight bits of i accepts the packet. Any other answer rewinds
            // or resends.
            if (status == 0 && number == (i & 0xFF)) {
                if (i == last)
                    break;
                ++i;
            } else {
                ++resent;
                // The wanted packet: the nearest packet with that number at or after the first unacknowledged.
                int wanted = i - ((i - number) & 0xFF);
                if (wanted < 0 || wanted > last)
                    wanted = i;
                i = wanted;
            }
        }
        out << "stored: " << bytes.size() << " bytes, " << packets.size() << " packets, " << sent << " sent, " << resent
            << " resent" << Qt::endl;
        return true;
    }
    // Plain mode: each pass sends every packet back to back, reading briefly after each one, then
    // collects acknowledgements for 300 ms. Any non-zero status restarts the exchange and resends
    // the whole file, for up to ten passes. The losses and damage listed apply only to the first
    // pass, since their entries are erased when used.
    for (int pass = 1; pass <= 10; ++pass) {
        for (int i = 0; i <= last; ++i) {
            if (lose.erase(i))
                continue;
            device.write(damage.erase(i) ? damaged(packets[size_t(i)]) : packets[size_t(i)]);
            ++sent;
            device.pump(2);
        }
        device.sleepPumping(300);
        bool refused = false;
        for (const auto &ack : device.takeAcks())
            refused = refused || ack.second != 0;
        if (!refused) {
            out << "stored: " << bytes.size() << " bytes, " << packets.size() << " packets, " << pass << " passes"
                << Qt::endl;
            return true;
        }
        if (!startExchange(device, options, step, true, err))
            return false;
    }
    err << "mirvale-recsim: the file was refused ten times\n";
    return false;
}

// With the default chunk of 100 bytes a packet holds 50 samples at 150 samples/s, so packetMs = 50
// × 1000 / 150 / rate. At rate 10 that is 33.3 ms, and 65 s gives 9750 samples, or 195 packets.
bool playLiveB(Device &device, const Options &options, const Step &step, QTextStream &out, QTextStream &err)
{
    if (!startExchange(device, options, step, false, err))
        return false;
    const int samplesPerPacket = qMax(1, step.chunk / 2);
    const qint64 totalSamples = static_cast<qint64>(std::llround(step.seconds * 150));
    const double packetMs = samplesPerPacket * 1000.0 / 150.0 / step.rate;
    std::vector<std::pair<double, int>> pauses = step.pauses;
    QElapsedTimer clock;
    clock.start();
    double shiftMs = 0;
    int n = 0;
    int held = 0;
    QByteArray burst; // packets held back by a hold, sent together when it ends
    double burstDueMs = -1;
    auto sendBurst = [&]() {
        if (burstDueMs >= 0 && clock.elapsed() < burstDueMs)
            device.sleepPumping(static_cast<int>(burstDueMs - clock.elapsed()));
        burstDueMs = -1;
        if (burst.isEmpty())
            return true;
        const bool written = device.write(burst);
        burst.clear();
        return written;
    };
    for (qint64 first = 0; first < totalSamples; first += samplesPerPacket, ++n) {
        // Once the first sample of a packet reaches second AT, the player sleeps MS while still
        // reading and adds MS to every later due time. Each pause is erased after use, so it
        // applies only once.
        for (auto it = pauses.begin(); it != pauses.end();) {
            if (first >= it->first * 150) {
                device.sleepPumping(it->second);
                shiftMs += it->second;
                it = pauses.erase(it);
            } else {
                ++it;
            }
        }
        // Due times are counted from the clock started before the loop.
        const double due = n * packetMs + shiftMs;
        double holdEnd = -1;
        // A hold starts at AT × 1000 / rate ms. Example: rate 10 and hold=2:500 hold the packets
        // due from 200 ms up to 699 ms, and send them together at 700 ms.
        for (const auto &hold : step.holds) {
            const double from = hold.first * 1000.0 / step.rate;
            if (due >= from && due < from + hold.second)
                holdEnd = from + hold.second;
        }
        // A packet that is not held first flushes any earlier burst, waiting until that burst's
        // due time, so packet order is kept.
        if (holdEnd < 0 && !sendBurst()) {
            err << "mirvale-recsim: the device refused the data\n";
            return false;
        }
        if (clock.elapsed() < due)
            device.sleepPumping(static_cast<int>(due - clock.elapsed()));
        // The last packet may be shorter when the total is not a multiple of samplesPerPacket.
        const int samples = static_cast<int>(qMin<qint64>(samplesPerPacket, totalSamples - first));
        QByteArray packet = liveDataPacket(static_cast<quint8>(n & 0xFF), ecgBytes(first, samples, step.heartRate),
                                           static_cast<quint8>(step.heartRate), 2700, false);
        // Lose and damage here go by packet number and are not erased. A lost packet still uses up
        // its sequence number and its time slot.
        if (step.lose.count(n))
            continue;
        if (step.damage.count(n))
            packet = damaged(packet);
        if (holdEnd >= 0) {
            burst += packet;
            burstDueMs = holdEnd;
            ++held;
            continue;
        }
        if (!device.write(packet)) {
            err << "mirvale-recsim: the device refused the data\n";
            return false;
        }
    }
    // Flushes a burst whose hold reaches past the last packet.
    if (!sendBurst()) {
        err << "mirvale-recsim: the device refused the data\n";
        return false;
    }
    // The end packet carries the number that follows the last data packet.
    if (step.endPacket)
        device.write(liveEndPacket(static_cast<quint8>(n & 0xFF)));
    // Leaves 200 ms for acknowledgements to arrive before they are counted.
    device.sleepPumping(200);
    const auto acks = device.takeAcks();
    out << "liveb: " << n << " packets, " << totalSamples << " samples, " << acks.size() << " acknowledged";
    if (held > 0)
        out << ", " << held << " held back";
    out << Qt::endl;
    return true;
}

// The chunk is rounded down to an even byte count, with 2 as the minimum; the default of 60 gives
// 30 samples. At 300 bytes per second, rate 1 paces one packet every 200 ms. The prepare packets
// use their own waveform at heart rate 70, and measurement packets continue the same sequence
// numbers. The result packet carries step.time, or the current time when none was given.
bool playTypeD(Device &device, const Step &step, QTextStream &out)
{
    device.write(typeDAnnouncement());
    device.sleepPumping(60);
    const int bytesPerPacket = qMax(2, step.chunk) & ~1;
    int n = 0;
    for (int i = 0; i < step.prepare; ++i, ++n) {
        device.write(
            typeDStreamPacket(static_cast<quint8>(n), kPhasePrepare, ecgBytes(i * 30, bytesPerPacket / 2, 70), false));
        // The prepare packets are paced by fixed sleeps; the measurement packets below follow a
        // clock instead, so time spent writing does not add up.
        device.sleepPumping(static_cast<int>(bytesPerPacket * 1000.0 / 300.0 / step.rate));
    }
    const qint64 totalSamples = static_cast<qint64>(std::llround(step.seconds * 150));
    const double packetMs = bytesPerPacket * 1000.0 / 300.0 / step.rate;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    for (qint64 first = 0; first < totalSamples; first += bytesPerPacket / 2, ++n, ++sent) {
        const double due = sent * packetMs;
        if (clock.elapsed() < due)
            device.sleepPumping(static_cast<int>(due - clock.elapsed()));
        const int samples = static_cast<int>(qMin<qint64>(bytesPerPacket / 2, totalSamples - first));
        device.write(typeDStreamPacket(static_cast<quint8>(n & 0xFF), kPhaseMeasure,
                                       ecgBytes(first, samples, step.heartRate), false));
    }
    const QDateTime when = step.time.isValid() ? step.time : QDateTime::currentDateTime();
    device.write(typeDResultPacket(when, static_cast<quint8>(step.heartRate), static_cast<quint8>(step.result)));
    device.sleepPumping(100);
    out << "typed: " << sent << " packets, result " << step.result << ", heart rate " << step.heartRate << ", "
        << when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << Qt::endl;
    return true;
}

// "3+7" adds 3 and 7. Empty parts are skipped, so an empty value is accepted and adds nothing. A
// negative number or a non-number fails, but numbers already inserted before it stay in the set.
bool parseNumbers(const QString &text, std::set<int> *numbers)
{
    for (const QString &part : text.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0)
            return false;
        numbers->insert(n);
    }
    return true;
}

// The form is NAME:HEAD,KEY=VALUE,... with HEAD as the first comma-separated part. For example,
// "liveb:65,rate=10,filter" gives name liveb, head 65, and the options rate=10 and filter. Options
// are accepted for any step kind.
bool parseStep(const QString &text, Step *step, QString *error)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? text : text.left(colon);
    QStringList parts = colon < 0 ? QStringList() : text.mid(colon + 1).split(QLatin1Char(','));
    const QString head = parts.isEmpty() ? QString() : parts.takeFirst();
    bool ok = true;
    using K = Step::Kind;
    if (name == QLatin1String("wait-query")) {
        step->kind = K::WaitQuery;
    } else if (name == QLatin1String("version")) {
        step->kind = K::Version;
        step->version = QByteArray::fromHex(head.toLatin1());
        ok = !step->version.isEmpty();
    } else if (name == QLatin1String("clock")) {
        step->kind = K::Clock;
    } else if (name == QLatin1String("battery")) {
        step->kind = K::Battery;
        step->value = head.toInt(&ok);
    } else if (name == QLatin1String("test")) {
        step->kind = K::Test;
        // Base 0 lets the test value be given in hex with a 0x prefix, as well as in decimal.
        step->value = head.toInt(&ok, 0);
    } else if (name == QLatin1String("noise")) {
        step->kind = K::Noise;
        step->value = head.toInt(&ok);
    } else if (name == QLatin1String("sleep")) {
        step->kind = K::Sleep;
        step->value = head.toInt(&ok);
    } else if (name == QLatin1String("stored")) {
        step->kind = K::Stored;
        step->file = head;
        ok = !head.isEmpty();
    } else if (name == QLatin1String("liveb") || name == QLatin1String("typed")) {
        step->kind = name == QLatin1String("liveb") ? K::LiveB : K::TypeD;
        // The default chunk is 100 bytes for liveb and 60 for typed, and can be changed with
        // chunk=N.
        step->chunk = step->kind == K::LiveB ? 100 : 60;
        step->seconds = head.toDouble(&ok);
    } else {
        *error = QStringLiteral("unknown step \"%1\"").arg(name);
        return false;
    }
    if (!ok) {
        *error = QStringLiteral("bad value in step \"%1\"").arg(text);
        return false;
    }
    for (const QString &option : parts) {
        const QString key = option.section(QLatin1Char('='), 0, 0);
        const QString value = option.section(QLatin1Char('='), 1);
        bool good = true;
        if (key == QLatin1String("damage"))
            good = parseNumbers(value, &step->damage);
        else if (key == QLatin1String("lose"))
            good = parseNumbers(value, &step->lose);
        else if (key == QLatin1String("plain"))
            step->sendMode = false;
        else if (key == QLatin1String("end"))
            step->endPacket = true;
        else if (key == QLatin1String("filter"))
            step->filter = true;
        else if (key == QLatin1String("chunk"))
            step->chunk = value.toInt(&good);
        else if (key == QLatin1String("rate"))
            step->rate = value.toDouble(&good);
        else if (key == QLatin1String("hr"))
            step->heartRate = value.toInt(&good);
        else if (key == QLatin1String("result"))
            step->result = value.toInt(&good);
        else if (key == QLatin1String("prepare"))
            step->prepare = value.toInt(&good);
        else if (key == QLatin1String("time")) {
            step->time = QDateTime::fromString(value, Qt::ISODate);
            good = step->time.isValid();
        } else if (key == QLatin1String("pause") || key == QLatin1String("hold")) {
            // A pause or hold is appended even when its value is bad; the check below then rejects
            // the whole step.
            const double at = value.section(QLatin1Char(':'), 0, 0).toDouble(&good);
            bool good2 = false;
            const int ms = value.section(QLatin1Char(':'), 1).toInt(&good2);
            good = good && good2 && at >= 0 && ms >= 0;
            (key == QLatin1String("pause") ? step->pauses : step->holds).emplace_back(at, ms);
        } else {
            good = false;
        }
        // Rate and chunk limits are checked after every option, so a bad rate or chunk names the
        // option where it was found.
        if (!good || step->rate <= 0 || step->chunk < 1 || step->chunk > 248) {
            *error = QStringLiteral("bad option \"%1\" in step \"%2\"").arg(option, name);
            return false;
        }
    }
    return true;
}

} // namespace

// One beat lasts 150 × 60 / heart rate samples, with the rate floored at 30; for example, hr 60
// gives 150 samples per beat. The phase is taken from the absolute sample index, so consecutive
// packets continue the waveform without a jump.
QByteArray ecgBytes(qint64 first, int samples, int heartRate)
{
    QByteArray bytes(samples * 2, '\0');
    const double beatSamples = 150.0 * 60.0 / qMax(30, heartRate);
    for (int i = 0; i < samples; ++i) {
        const double phase = std::fmod(double(first + i), beatSamples) / beatSamples;
        // A small P wave, a sharp QRS and a T wave over a flat baseline, about 1 mV high.
        double mv = 0.12 * std::exp(-std::pow((phase - 0.15) / 0.03, 2)) +
                    1.0 * std::exp(-std::pow((phase - 0.30) / 0.012, 2)) -
                    0.15 * std::exp(-std::pow((phase - 0.33) / 0.01, 2)) +
                    0.25 * std::exp(-std::pow((phase - 0.55) / 0.05, 2));
        // Millivolts × 400 are offset by 2048 and clamped to 0..4095, then stored low byte first.
        // For example, the baseline 0 mV becomes 2048, and the 1 mV peak becomes about 2448.
        const int value = qBound(0, 2048 + static_cast<int>(std::lround(mv * 400)), 4095);
        bytes[2 * i] = static_cast<char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    return bytes;
}

QString usage()
{
    return QStringLiteral(
        "usage: mirvale-recsim (--pty | --device PATH) [options] STEP...\n"
        "Plays a recorder on a serial device. With --pty it opens a pseudo-terminal and prints\n"
        "\"device PATH\" first; Mirvale opens that path as its serial port.\n"
        "options: --seed N  --noise N (random bytes before every packet)  --timeout MS\n"
        "         --serial HEX  --version HEX (answer to version queries)  --battery LEVEL\n"
        "         --linger MS (keep the device open after the last step, default 300)\n"
        "         --verbose (print each step as it starts)\n"
        "steps:   wait-query                 wait for Mirvale's version query\n"
        "         version:HEX                send a version answer\n"
        "         clock                      ask for the clock and wait for the answer\n"
        "         battery:LEVEL              send a battery answer\n"
        "         test:VALUE                 send a test value\n"
        "         noise:N                    send N random bytes\n"
        "         sleep:MS\n"
        "         stored:FILE[,plain][,chunk=N][,damage=N+N][,lose=N+N][,filter]\n"
        "                                    send an SCP-ECG file as a stored measurement\n"
        "         liveb:SECONDS[,rate=X][,chunk=N][,hr=N][,pause=AT:MS][,hold=AT:MS][,end][,filter][,damage=N]\n"
        "              [,lose=N]             a live type-B ECG (rate: speed against real time; pause: the\n"
        "                                    recorder sends nothing for MS from second AT, its clock goes on;\n"
        "                                    hold: delivery is late, the packets due in those MS are sent\n"
        "                                    together at their end, unchanged; both may be repeated)\n"
        "         typed:SECONDS[,rate=X][,prepare=N][,hr=N][,result=N][,time=ISO]\n"
        "                                    a type-D measurement with its result\n");
}

// Value options take the next argument. Any argument that does not start with -- is parsed as a
// step and appended in command-line order.
bool parseOptions(const QStringList &args, Options *options, QString *error)
{
    static const QStringList valueOptions = {
        QStringLiteral("--device"),  QStringLiteral("--seed"),   QStringLiteral("--noise"),
        QStringLiteral("--timeout"), QStringLiteral("--serial"), QStringLiteral("--version"),
        QStringLiteral("--battery"), QStringLiteral("--linger"),
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        bool ok = true;
        if (a == QLatin1String("--pty")) {
            options->pty = true;
        } else if (a == QLatin1String("--verbose")) {
            options->verbose = true;
        } else if (valueOptions.contains(a)) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            const QString v = args.at(++i);
            if (a == QLatin1String("--device"))
                options->device = v;
            else if (a == QLatin1String("--seed"))
                options->seed = v.toULongLong(&ok);
            else if (a == QLatin1String("--noise"))
                options->noise = v.toInt(&ok);
            else if (a == QLatin1String("--timeout"))
                options->timeoutMs = v.toInt(&ok);
            else if (a == QLatin1String("--serial"))
                options->serial = QByteArray::fromHex(v.toLatin1());
            else if (a == QLatin1String("--version"))
                options->versionAnswer = QByteArray::fromHex(v.toLatin1());
            else if (a == QLatin1String("--battery"))
                options->batteryLevel = v.toInt(&ok);
            else
                options->lingerMs = v.toInt(&ok);
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            Step step;
            if (!parseStep(a, &step, error))
                return false;
            options->steps.push_back(step);
        }
        if (!ok) {
            *error = QStringLiteral("bad value for %1").arg(a);
            return false;
        }
    }
    // Exactly one of the two must be given: --pty with no device, or a device without --pty.
    // Giving both, or neither, is an error.
    if (options->pty == !options->device.isEmpty()) {
        *error = QStringLiteral("give either --pty or --device PATH");
        return false;
    }
    return true;
}

// Returns 2 if the device cannot be opened and 1 at the first failing step. Otherwise it lingers,
// prints a summary and returns 0.
int run(const Options &options, QTextStream &out, QTextStream &err)
{
    Device device(options, out);
    QString error;
    if (!device.open(&error)) {
        err << "mirvale-recsim: " << error << "\n";
        return 2;
    }
    // The --version answer applies from the start. A later version step replaces it, so later
    // queries get the new payload as well.
    device.versionAnswerPayload() = options.versionAnswer;
    using K = Step::Kind;
    int index = 0;
    for (const Step &step : options.steps) {
        bool ok = true;
        ++index;
        if (options.verbose)
            out << "step " << index << " of " << options.steps.size() << Qt::endl;
        switch (step.kind) {
        case K::WaitQuery: {
            QElapsedTimer clock;
            clock.start();
            // Waits up to ten times the timeout. The query count covers the whole run, so a query
            // already answered during an earlier step satisfies this step at once.
            while (device.versionQueries() == 0 && clock.elapsed() < options.timeoutMs * 10)
                device.pump(50);
            ok = device.versionQueries() > 0;
            if (!ok)
                err << "mirvale-recsim: no version query\n";
            else
                out << "version query received" << Qt::endl;
            break;
        }
        case K::Version:
            device.versionAnswerPayload() = step.version;
            ok = device.write(versionAnswer(step.version));
            break;
        case K::Clock: {
            Packet answer;
            ok = device.write(clockRequest()) && device.waitFor(TypeClock, options.timeoutMs, &answer) &&
                 answer.payload.size() == 8;
            if (ok) {
                const QByteArray &q = answer.payload;
                // The 8-byte answer is printed as year from bytes 5–6 (low byte first), then
                // month, day, hour, minute and second from bytes 4 down to 0, and byte 7 after
                // "day".
                out << QStringLiteral("clock: %1-%2-%3 %4:%5:%6 day %7")
                           .arg(quint8(q[5]) + 256 * quint8(q[6]))
                           .arg(quint8(q[4]), 2, 10, QLatin1Char('0'))
                           .arg(quint8(q[3]), 2, 10, QLatin1Char('0'))
                           .arg(quint8(q[2]), 2, 10, QLatin1Char('0'))
                           .arg(quint8(q[1]), 2, 10, QLatin1Char('0'))
                           .arg(quint8(q[0]), 2, 10, QLatin1Char('0'))
                           .arg(quint8(q[7]))
                    << Qt::endl;
            } else {
                err << "mirvale-recsim: no clock answer\n";
            }
            break;
        }
        case K::Battery:
            ok = device.write(batteryAnswer(static_cast<quint8>(step.value)));
            break;
        case K::Test:
            ok = device.write(testValuePacket(static_cast<quint16>(step.value)));
            break;
        case K::Noise: {
            // Each noise step gets a fresh generator seeded with seed + 17, so two noise steps of
            // the same size send the same bytes. They are written without extra per-packet noise.
            Random random(options.seed + 17);
            QByteArray noise(step.value, '\0');
            for (char &c : noise)
                c = static_cast<char>(random.next() & 0xFF);
            ok = device.write(noise, false);
            break;
        }
        case K::Sleep:
            device.sleepPumping(step.value);
            break;
        case K::Stored:
            ok = playStored(device, options, step, out, err);
            break;
        case K::LiveB:
            ok = playLiveB(device, options, step, out, err);
            break;
        case K::TypeD:
            ok = playTypeD(device, step, out);
            break;
        }
        if (!ok)
            return 1;
    }
    // Keeps the line open and keeps answering queries for --linger ms before the summary is
    // printed.
    device.sleepPumping(options.lingerMs);
    out << "done: " << device.versionQueries() << " version queries, " << device.batteryQueries()
        << " battery queries, " << device.noiseBytes() << " noise bytes" << Qt::endl;
    return 0;
}

} // namespace recsim
} // namespace mirvale
