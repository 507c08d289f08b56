/*
 * Sends DICOM files to a PACS with DCMTK's store user, and parses and prints PACS addresses.
 * sendToPacs first loads every file to read its SOP class and instance; a file that is not
 * readable DICOM fails the whole send before any connection is made. It then proposes one
 * presentation context per distinct class and negotiates a single association. Each file is stored
 * in turn, and DIMSE statuses are turned into a stored flag and a reason. The progress callback
 * runs before each file and can stop the loop. A failed request aborts the association and marks
 * the rest unsent.
 */
#include "export/pacssend.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <set>

namespace mirvale {

namespace {

// DCMTK's text of a condition, on one line (a failed send stacks the causes on several).
QString conditionText(const OFCondition &c)
{
    // Empty lines between the stacked causes are dropped.
    return QString::fromLatin1(c.text()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral("; "));
}

// The meaning of a C-STORE answer's status.
QString statusText(int status)
{
    // Status 0 is success and needs no reason.
    if (status == 0)
        return QString();
    // Groups are matched by their high bits, so 0xA701 reads as out of resources and any 0xCxxx as
    // not understood.
    if ((status & 0xFF00) == 0xA700)
        return QStringLiteral("refused: out of resources (status 0x%1)").arg(status, 4, 16, QLatin1Char('0'));
    if ((status & 0xFF00) == 0xA900)
        return QStringLiteral("refused: the data set does not match the storage class (status 0x%1)")
            .arg(status, 4, 16, QLatin1Char('0'));
    if ((status & 0xF000) == 0xC000)
        return QStringLiteral("refused: the PACS cannot understand it (status 0x%1)").arg(status, 4, 16, QLatin1Char('0'));
    // These three warning codes count as stored in isStored, so the warning becomes the object's
    // reason.
    if (status == 0xB000 || status == 0xB007 || status == 0xB006)
        return QStringLiteral("stored with a warning (status 0x%1)").arg(status, 4, 16, QLatin1Char('0'));
    return QStringLiteral("refused (status 0x%1)").arg(status, 4, 16, QLatin1Char('0'));
}

bool isStored(int status)
{
    return status == 0 || status == 0xB000 || status == 0xB007 || status == 0xB006;
}

// DCMTK's own log says nothing on the terminal; the caller reports.
void quietLog()
{
    // The static's initialiser runs once per process, so DCMTK's logging is set up only on the
    // first send.
    static const bool done = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        return true;
    }();
    (void)done;
}

} // namespace

bool PacsAddress::isValidAeTitle(const QString &title)
{
    // Printable ASCII 0x20 to 0x7E minus the backslash, 1 to 16 characters. The trimmed check also
    // refuses a title made only of spaces.
    static const QRegularExpression form(QStringLiteral("^[\\x20-\\x5B\\x5D-\\x7E]{1,16}$"));
    return form.match(title).hasMatch() && !title.trimmed().isEmpty();
}

Expected<PacsAddress> PacsAddress::parse(const QString &text)
{
    // The title runs up to '@'. The host is either a bracketed IPv6 literal or a name, and the
    // port is 1 to 5 digits. For example, "PACS@[::1]:104" gives host "::1" and port 104.
    static const QRegularExpression form(QStringLiteral("^([^@]+)@(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return Error{QStringLiteral("%1 is not a PACS address AET@HOST:PORT").arg(text)};
    PacsAddress a;
    a.calledAeTitle = m.captured(1);
    a.host = m.captured(2);
    // The brackets only delimit an IPv6 host, so they are stripped from the stored host.
    if (a.host.startsWith(QLatin1Char('[')))
        a.host = a.host.mid(1, a.host.size() - 2);
    a.port = m.captured(3).toInt();
    if (!isValidAeTitle(a.calledAeTitle))
        return Error{QStringLiteral("%1 is not an AE title (1 to 16 characters, no backslash)").arg(a.calledAeTitle)};
    // Five digits allow up to 99999, so the range is checked separately.
    if (a.port < 1 || a.port > 65535)
        return Error{QStringLiteral("%1 is not a port number").arg(m.captured(3))};
    return a;
}

QString PacsAddress::toString() const
{
    // A host with a colon is bracketed again, so the text parses back to the same address.
    return calledAeTitle + QLatin1Char('@') + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
           QLatin1Char(':') + QString::number(port);
}

Expected<std::vector<SentObject>> sendToPacs(const PacsAddress &address, const QStringList &files, int timeoutSeconds,
                                             const SendProgress &progress)
{
    quietLog();
    // The calling title is checked here, since parse sets only the called one.
    if (!PacsAddress::isValidAeTitle(address.callingAeTitle))
        return Error{QStringLiteral("%1 is not an AE title (1 to 16 characters, no backslash)").arg(address.callingAeTitle)};
    // Each file's storage class and instance, read before anything is sent.
    std::vector<SentObject> objects;
    std::vector<OFString> classes;
    std::set<OFString> distinct;
    for (const QString &path : files) {
        DcmFileFormat file;
        // Elements longer than 4096 bytes are not loaded into memory; only the two UIDs are needed
        // from each file.
        const OFCondition c = file.loadFile(QFile::encodeName(path).constData(), EXS_Unknown, EGL_noChange, 4096);
        OFString sopClass;
        OFString instance;
        if (c.good()) {
            file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
            file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance);
        }
        // One bad file fails the whole send, before any network work starts.
        if (c.bad() || sopClass.empty() || instance.empty())
            return Error{QStringLiteral("%1 is not a DICOM object: %2")
                             .arg(QDir::toNativeSeparators(path), c.bad() ? conditionText(c) : QStringLiteral("no SOP class"))};
        SentObject o;
        o.path = path;
        o.sopInstanceUid = QString::fromLatin1(instance.c_str());
        objects.push_back(o);
        classes.push_back(sopClass);
        distinct.insert(sopClass);
    }
    if (objects.empty())
        return objects;

    DcmSCU scu;
    scu.setAETitle(address.callingAeTitle.toLatin1().constData());
    scu.setPeerAETitle(address.calledAeTitle.toLatin1().constData());
    scu.setPeerHostName(address.host.toLatin1().constData());
    scu.setPeerPort(static_cast<Uint16>(address.port));
    scu.setConnectionTimeout(timeoutSeconds);
    scu.setACSETimeout(static_cast<Uint32>(timeoutSeconds));
    scu.setDIMSETimeout(static_cast<Uint32>(timeoutSeconds));
    // Non-blocking DIMSE, so every answer is waited for at most the given timeout.
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    OFList<OFString> syntaxes;
    // Each distinct storage class is proposed once, with explicit and implicit little-endian
    // transfer syntaxes.
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    for (const OFString &sopClass : distinct)
        scu.addPresentationContext(sopClass, syntaxes);
    const QString peer = address.toString();
    OFCondition c = scu.initNetwork();
    if (c.bad())
        return Error{QStringLiteral("cannot start the network: %1").arg(conditionText(c))};
    c = scu.negotiateAssociation();
    if (c.bad())
        return Error{QStringLiteral("no association with %1: %2").arg(peer, conditionText(c))};

    for (size_t i = 0; i < objects.size(); ++i) {
        SentObject &o = objects[i];
        // On cancel, this file and all later ones keep stored false and status -1, with a not-sent
        // reason.
        if (progress && !progress(static_cast<int>(i), static_cast<int>(objects.size()))) {
            for (size_t j = i; j < objects.size(); ++j)
                objects[j].reason = QStringLiteral("not sent: the send was cancelled");
            break;
        }
        const T_ASC_PresentationContextID context = scu.findAnyPresentationContextID(classes[i], "");
        // Context 0 means the PACS accepted no presentation context for this class. Only this
        // object fails, and the loop goes on with the next.
        if (context == 0) {
            o.reason = QStringLiteral("refused: the PACS does not accept the storage class %1")
                           .arg(QString::fromLatin1(classes[i].c_str()));
            continue;
        }
        Uint16 status = 0;
        // The file is sent again from disk; the copy loaded above was only for its UIDs.
        c = scu.sendSTORERequest(context, OFFilename(QFile::encodeName(o.path).constData()), nullptr, status);
        if (c.bad()) {
            // A request that could not be sent or answered leaves the association unusable (the
            // PACS aborted it, or the exchange is out of step): the rest are not sent on it.
            o.reason = QStringLiteral("not stored: %1").arg(conditionText(c));
            for (size_t j = i + 1; j < objects.size(); ++j)
                objects[j].reason = QStringLiteral("not sent: the association with %1 ended").arg(peer);
            if (scu.isConnected())
                scu.abortAssociation();
            return objects;
        }
        // Any answered status is kept, including refusals, with isStored and statusText deciding
        // the flag and the reason.
        o.status = status;
        o.stored = isStored(status);
        o.reason = statusText(status);
    }
    // Reached after the last file or after a cancel; the association is released, not aborted.
    scu.releaseAssociation();
    return objects;
}

} // namespace mirvale
