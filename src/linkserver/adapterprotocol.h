#pragma once

#include "linkserver/linkfiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mirvale::linkserver {

// The serial Bluetooth adapter's commands and scan report.

inline const QByteArray kCmdScanOn = QByteArrayLiteral("SPP:setScan on");
inline const QByteArray kCmdScanOff = QByteArrayLiteral("SPP:setScan off");
inline const QByteArray kCmdDisconnect = QByteArrayLiteral("SPP: disconnect");

// The command text, CR LF NUL, and the CRC-8/MAXIM of every byte before it.
QByteArray adapterFrame(const QByteArray &command);

// The text collected from the adapter, bounded: it never holds more than kCapacity bytes.
class AdapterBuffer
{
public:
    static constexpr int kCapacity = 3101;
    static constexpr int kResetAt = 3000; // a read that would bring the length here clears it
    static constexpr int kTrimAbove = 2000;
    static constexpr int kKeepTail = 200;

    // Before reading n available bytes: clears the buffer when length + n reaches 3000.
    // Returns false when n alone exceeds 3000 (such a read is not collected).
    bool prepareFor(qint64 available);
    void append(const QByteArray &bytes);
    // Past 2000 bytes only the last 200 stay.
    void trim();
    void clear() { m_data.clear(); }
    const QByteArray &data() const { return m_data; }
    int size() const { return int(m_data.size()); }

private:
    QByteArray m_data;
};

// True when the collected text is worth parsing: longer than 30 bytes and holding both
// "SPP: dev addr " and " public name =".
bool looksLikeAdapterReport(const QByteArray &text);

struct AdapterReport
{
    QList<ListedDevice> list; // matching devices, at most 51, in report order
    ListedDevice result;      // the last accepted device; empty when none
    int refused = 0;          // lines with a matching name whose address is excluded
    int malformed = 0;        // marker occurrences that do not make a device line
};

// Reads the adapter's lines "SPP: dev addr " + address + " public name =" + name + CR LF.
// Exactly 31 characters lead up to " public name ="; other lines are ignored. Entries already
// listed are skipped; the last accepted line wins.
AdapterReport parseAdapterReport(const QByteArray &text, const QStringList &filters, const QStringList &excluded);

} // namespace mirvale::linkserver
