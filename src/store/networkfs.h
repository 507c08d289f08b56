#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace mirvale {

// One line of the mount table (/proc/self/mountinfo).
struct MountEntry
{
    QString mountPoint;
    QString fsType; // "ext4", "nfs4", "fuse.sshfs", ...
    QString source; // "server:/export", "//host/share", "/dev/sda1"
};

// The mounts of a /proc/self/mountinfo text, in its order; lines that do not have the form
// are skipped. Escaped characters of mount points (\040 for a space) are decoded.
std::vector<MountEntry> parseMountInfo(const QString &text);

// The mount that holds `path` (absolute, without symbolic links): the longest mount point above
// it, the later of two mounts on one point (the one on top).
std::optional<MountEntry> mountOf(const std::vector<MountEntry> &mounts, const QString &path);

// File systems that other computers reach over the network, where SQLite's file locks do not
// hold: NFS, SMB/CIFS, sshfs and every other FUSE file system (except fuseblk, a local disk
// through FUSE), and the other network and cluster file systems.
bool isNetworkFileSystem(const QString &fsType);

// The network mount that `path` lies on, from a mount table text; nothing for a local one.
std::optional<MountEntry> networkMountOf(const QString &path, const QString &mountInfoText);
// The same for this system: the path's nearest existing directory with its links resolved, the
// mount table /proc/self/mountinfo, and the file system's type as statfs reports it.
std::optional<MountEntry> networkMountOf(const QString &path);

} // namespace mirvale
