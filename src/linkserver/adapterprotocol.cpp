/*
 * Builds the adapter's command frames, and bounds and parses the text the adapter sends back.
 * AdapterBuffer keeps the collected text within fixed sizes. looksLikeAdapterReport is a cheap
 * test before parseAdapterReport walks every name marker and turns the well-formed lines into
 * listed devices.
 */
#include "linkserver/adapterprotocol.h"

#include "common/crc.h"
#include "linkserver/namerules.h"

namespace mirvale::linkserver {

QByteArray adapterFrame(const QByteArray &command)
{
    QByteArray frame = command;
    frame.append("\r\n", 2);
    frame.append('\0');
    // For "SPP:setScan on" (14 bytes), CR, LF and NUL make 17 bytes, and the CRC byte over them
    // makes an 18-byte frame.
    frame.append(char(crc8Maxim(frame)));
    return frame;
}

bool AdapterBuffer::prepareFor(qint64 available)
{
    // The buffer is cleared even when the read is then refused. With 2900 bytes held and 150
    // available, the buffer is cleared and the read accepted; 3500 available is refused.
    if (m_data.size() + available >= kResetAt) {
        m_data.clear();
        if (available > kResetAt)
            return false;
    }
    return true;
}

void AdapterBuffer::append(const QByteArray &bytes)
{
    // The length never passes kCapacity; anything beyond it is cut off.
    m_data.append(bytes.left(kCapacity - m_data.size()));
}

void AdapterBuffer::trim()
{
    if (m_data.size() > kTrimAbove)
        m_data = m_data.right(kKeepTail);
}

bool looksLikeAdapterReport(const QByteArray &text)
{
    return text.size() > 30 && text.contains("SPP: dev addr ") && text.contains(" public name =");
}

AdapterReport parseAdapterReport(const QByteArray &input, const QStringList &filters, const QStringList &excluded)
{
    static const QByteArray kMarker = QByteArrayLiteral(" public name =");
    static const QByteArray kLead = QByteArrayLiteral("SPP: dev addr ");
    constexpr int kLeadLength = 31;

    AdapterReport report;
    QByteArray text = input;
    for (;;) {
        const qsizetype p = text.indexOf(kMarker);
        if (p < 0)
            break;
        const QByteArray rest = text.mid(p + kMarker.size());
        const qsizetype eol = rest.indexOf("\r\n");
        // A name with no CR LF yet, as in a line still arriving, counts as malformed.
        const QString name = eol >= 0 ? QString::fromLatin1(rest.left(eol)) : QString();
        // The 31 bytes before the marker are the 14-byte lead followed by a 17-character address
        // such as 00:80:25:1B:40:17.
        const QByteArray before = text.mid(p - kLeadLength, kLeadLength);
        const bool wellFormed = p >= kLeadLength && before.startsWith(kLead) && !name.isEmpty();
        // The search resumes after this marker whether or not the line is kept.
        text = rest;
        if (!wellFormed) {
            ++report.malformed;
            continue;
        }
        QByteArray addressPart = before.mid(kLead.size());
        const qsizetype blank = addressPart.indexOf(' ');
        if (blank >= 0)
            addressPart.truncate(blank);
        const QString address = QString::fromLatin1(addressPart).trimmed();
        if (address.size() <= 5) {
            ++report.malformed;
            continue;
        }
        const ListedDevice device{address, name};
        if (report.list.contains(device))
            continue;
        if (!adapterNameAccepted(name, filters))
            continue;
        if (excluded.contains(address)) {
            ++report.refused;
            continue;
        }
        if (report.list.size() < kMaxAdapterList)
            report.list << device;
        // result is set even when the list is already full.
        report.result = device;
    }
    return report;
}

} // namespace mirvale::linkserver
