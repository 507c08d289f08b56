#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <set>
#include <vector>

namespace mirvale {
namespace recsim {

// One exchange the simulated recorder plays, in command-line order.
struct Step
{
    enum class Kind { WaitQuery, Version, Clock, Battery, Test, Noise, Sleep, Stored, LiveB, TypeD };
    Kind kind = Kind::Sleep;
    QString file;                               // stored: the SCP-ECG file to send
    QByteArray version;                         // version: the answer's payload
    int value = 0;                              // battery level, test value, noise bytes, sleep ms
    double seconds = 0;                         // liveb, typed: ECG length
    double rate = 1.0;                          // liveb, typed: speed factor against real time
    int chunk = 200;                            // stored: file bytes per packet; live: sample bytes per packet
    bool sendMode = true;                       // stored: announce send mode 1 and wait for every acknowledgement
    bool endPacket = false;                     // liveb: end with an end packet (otherwise the recorder just stops)
    bool filter = false;                        // start packets: the filter flag
    std::set<int> damage;                       // packet numbers sent damaged (the first time)
    std::set<int> lose;                         // packet numbers not sent (the first time)
    std::vector<std::pair<double, int>> pauses; // liveb: (at second, ms) the recorder sends nothing, its clock goes on
    std::vector<std::pair<double, int>> holds;  // liveb: (at second, ms) packets held back, then sent in a burst
    int prepare = 5;                            // typed: packets of the preparing phase
    int heartRate = 72;                         // typed: result; liveb: the heart rate in the status bytes
    int result = 1;                             // typed: result code
    QDateTime time;                             // typed: the result's date-time (default: now)
};

struct Options
{
    QString device;   // a serial device to open
    bool pty = false; // create a pseudo-terminal and print its device
    quint64 seed = 1;
    int noise = 0;        // up to this many random bytes before every packet
    int timeoutMs = 3000; // waiting for an answer
    QByteArray serial = QByteArray::fromHex("0102030405060708090A0B0C");
    QByteArray versionAnswer = QByteArray::fromHex("010203042100"); // answered to every version query
    int batteryLevel = 3;                                           // answered to every battery query
    int lingerMs = 300;                                             // keeps the device open after the last step
    bool verbose = false;
    std::vector<Step> steps;
};

// Parses "--pty | --device PATH [--seed N] [--noise N] [--timeout MS] [--serial HEX]
// [--version HEX] [--battery N] [--verbose] STEP..."; a step is a name with options after
// commas, for example "stored:FILE,damage=3+7,lose=9,plain" or "liveb:95,rate=20,pause=40:1000".
// A pause is a real pause of the recorder: nothing is sent for that time and the stream goes
// on later by as much. A hold delays delivery only: the packets due in that time are sent
// together at its end, their content unchanged, and the stream keeps its schedule.
bool parseOptions(const QStringList &args, Options *options, QString *error);
QString usage();

// Plays the steps on the device. Progress and a summary per step go to `out`. Returns 0 when
// every step completed, 1 when one failed (the message goes to `err`), 2 when the device cannot
// be opened.
int run(const Options &options, QTextStream &out, QTextStream &err);

// The sample bytes of a synthetic ECG (12-bit samples around 2048, two bytes each, low byte
// first), from sample `first` on.
QByteArray ecgBytes(qint64 first, int samples, int heartRate);

} // namespace recsim
} // namespace mirvale
