/*
 * Finds out whether a path lies on a network file system, for the check that keeps the local
 * database off shares. parseMountInfo turns a mountinfo text into entries, and mountOf picks the
 * entry holding a path. isNetworkFileSystem judges its type, and the two-argument networkMountOf
 * joins these three steps. The one-argument overload first resolves the path to an existing
 * directory. It then reads this process's mount table and falls back to the statfs type number
 * when the table gives no network answer.
 */
#include "store/networkfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/vfs.h>

namespace mirvale {

namespace {

// Mount points escape space, tab, newline and backslash as three octal digits.
QString unescape(const QString &field)
{
    // For example, "/mnt/my\040disk" becomes "/mnt/my disk". A backslash not followed by three
    // valid octal digits is copied as it is.
    QString out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

// The trailing slash in the test keeps "/mnt/data2" from counting as under "/mnt/data". The root
// mount holds every absolute path.
bool under(const QString &path, const QString &mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// statfs magic numbers of network file systems (linux/magic.h and the file systems' sources).
QString networkTypeOfMagic(long magic)
{
    // The mask keeps the low 32 bits, so a type number that reached the long sign-extended still
    // matches the 32-bit constants.
    switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
    case 0x6969UL:
        return QStringLiteral("nfs");
    case 0x517bUL:
        return QStringLiteral("smbfs");
    case 0xff534d42UL:
        return QStringLiteral("cifs");
    case 0xfe534d42UL:
        return QStringLiteral("smb3");
    case 0x65735546UL:
        return QStringLiteral("fuse");
    case 0x564cUL:
        return QStringLiteral("ncpfs");
    case 0x5346414fUL:
        return QStringLiteral("afs");
    case 0x00c36400UL:
        return QStringLiteral("ceph");
    case 0x01021997UL:
        return QStringLiteral("9p");
    default:
        return QString();
    }
}

} // namespace

std::vector<MountEntry> parseMountInfo(const QString &text)
{
    std::vector<MountEntry> mounts;
    // A line looks like "36 35 98:0 / /mnt rw,noatime master:1 - nfs4 srv:/x rw". Field 4 is the
    // mount point, and the type and source follow the lone "-".
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The search starts at field 6 because fields 0 to 5 are fixed. The optional fields before
        // the "-" vary in number, so the type can only be found relative to the dash.
        const int dash = fields.indexOf(QStringLiteral("-"), 6);
        if (fields.size() < 7 || dash < 0 || dash + 1 >= fields.size())
            continue;
        MountEntry m;
        m.mountPoint = unescape(fields.at(4));
        m.fsType = fields.at(dash + 1);
        m.source = dash + 2 < fields.size() ? unescape(fields.at(dash + 2)) : QString();
        // Entries whose mount point is not absolute are dropped, so under() only ever compares
        // absolute paths.
        if (!m.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        mounts.push_back(m);
    }
    return mounts;
}

std::optional<MountEntry> mountOf(const std::vector<MountEntry> &mounts, const QString &path)
{
    std::optional<MountEntry> best;
    for (const MountEntry &m : mounts) {
        if (!under(path, m.mountPoint))
            continue;
        // A longer mount point is nearer; on the same point the later mount lies on top.
        if (!best || m.mountPoint.size() >= best->mountPoint.size())
            best = m;
    }
    return best;
}

bool isNetworkFileSystem(const QString &fsType)
{
    // Matching ignores surrounding spaces and case. fuseblk is tested before the "fuse." prefix
    // check, because "fuseblk" is neither "fuse" nor starts with "fuse.". "fuse.sshfs" counts as
    // network.
    const QString t = fsType.trimmed().toLower();
    if (t == QLatin1String("fuseblk"))
        return false;
    if (t == QLatin1String("fuse") || t.startsWith(QLatin1String("fuse.")))
        return true;
    static const QStringList network{
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),  QStringLiteral("cifs"),   QStringLiteral("smb3"),
        QStringLiteral("smbfs"),     QStringLiteral("smb"),   QStringLiteral("ncpfs"),  QStringLiteral("ncp"),
        QStringLiteral("afs"),       QStringLiteral("9p"),    QStringLiteral("ceph"),   QStringLiteral("glusterfs"),
        QStringLiteral("lustre"),    QStringLiteral("davfs"), QStringLiteral("coda"),   QStringLiteral("gfs2"),
        QStringLiteral("ocfs2"),     QStringLiteral("afpfs"), QStringLiteral("sshfs"),  QStringLiteral("beegfs"),
        QStringLiteral("gpfs"),      QStringLiteral("orangefs")};
    return network.contains(t);
}

std::optional<MountEntry> networkMountOf(const QString &path, const QString &mountInfoText)
{
    const auto mount = mountOf(parseMountInfo(mountInfoText), path);
    if (mount && isNetworkFileSystem(mount->fsType))
        return mount;
    return std::nullopt;
}

std::optional<MountEntry> networkMountOf(const QString &path)
{
    // The nearest directory that exists, with its symbolic links resolved.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString resolved = canonical.isEmpty() ? existing : canonical;

    QFile table(QStringLiteral("/proc/self/mountinfo"));
    // An unreadable table, or a table that places the path on a local type, falls through to
    // statfs.
    if (table.open(QIODevice::ReadOnly)) {
        if (auto mount = networkMountOf(resolved, QString::fromUtf8(table.readAll())))
            return mount;
    }
    // The kernel's own word on the file system, should the table not name it.
    struct statfs fs;
    if (::statfs(QFile::encodeName(resolved).constData(), &fs) == 0) {
        const QString type = networkTypeOfMagic(static_cast<long>(fs.f_type));
        if (!type.isEmpty())
            return MountEntry{resolved, type, QString()};
    }
    return std::nullopt;
}

} // namespace mirvale
