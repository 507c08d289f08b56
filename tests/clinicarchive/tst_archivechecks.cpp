// The checks made before an archive is used, without a server: the clinic archive's URL (never
// with a password), and the mount table that tells whether the local database would lie on a
// network file system.
#include "store/archivechoice.h"
#include "store/networkfs.h"

#include <QtTest>

using namespace mirvale;

namespace {

// The reason of a failed result, empty for a value (for messages that are built either way).
template <typename T> QString reasonOf(const Expected<T> &result)
{
    return result ? QString() : result.error().message;
}

} // namespace

class TstArchiveChecks : public QObject
{
    Q_OBJECT

private slots:
    void serverUrl_data();
    void serverUrl();
    void mountTable_data();
    void mountTable();
};

void TstArchiveChecks::serverUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // the URL as written back, or the start of the refusal
    QTest::newRow("full") << "postgresql://clinic@db.example.org:5433/ecg"
                          << "postgresql://clinic@db.example.org:5433/ecg";
    QTest::newRow("default port") << "postgresql://clinic@10.0.0.5/ecg" << "postgresql://clinic@10.0.0.5:5432/ecg";
    QTest::newRow("postgres scheme") << "postgres://clinic@host:5432/ecg" << "postgresql://clinic@host:5432/ecg";
    QTest::newRow("IPv6 host") << "postgresql://clinic@[::1]:5432/ecg" << "postgresql://clinic@[::1]:5432/ecg";
    QTest::newRow("password") << "postgresql://clinic:secret@host:5432/ecg"
                              << "ERROR the archive URL must not hold a password: put it in ~/.pgpass";
    QTest::newRow("empty password") << "postgresql://clinic:@host:5432/ecg"
                                    << "ERROR the archive URL must not hold a password";
    QTest::newRow("no user") << "postgresql://host:5432/ecg" << "ERROR the archive URL names no user";
    QTest::newRow("no database") << "postgresql://clinic@host:5432/" << "ERROR the archive URL names no database";
    QTest::newRow("nested path") << "postgresql://clinic@host:5432/a/b" << "ERROR the archive URL names no database";
    QTest::newRow("options") << "postgresql://clinic@host:5432/ecg?sslmode=disable"
                             << "ERROR the archive URL takes no options";
    QTest::newRow("password option") << "postgresql://clinic@host/ecg?password=secret"
                                     << "ERROR the archive URL takes no options";
    QTest::newRow("other scheme") << "mysql://clinic@host/ecg" << "ERROR the archive URL must start with postgresql://";
    QTest::newRow("no URL") << "clinic" << "ERROR the archive URL must start with postgresql://";
}

void TstArchiveChecks::serverUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const auto server = ArchiveServer::parse(url);
    if (expected.startsWith(QLatin1String("ERROR "))) {
        QVERIFY2(!server, qPrintable(url));
        QVERIFY2(reasonOf(server).startsWith(expected.mid(6)), qPrintable(reasonOf(server)));
        // A refusal never repeats the password.
        QVERIFY(!reasonOf(server).contains(QLatin1String("secret")));
        return;
    }
    QVERIFY2(server, qPrintable(reasonOf(server)));
    QCOMPARE(server->url(), expected);
    // What is written to archive.ini reads back the same.
    const auto again = ArchiveServer::parse(server->url());
    QVERIFY(again);
    QCOMPARE(again->url(), expected);
}

namespace {

// A mount table of a workstation: the root on ext4, the usual kernel file systems, and under
// /srv the mounts a program directory may lie on.
const char *const kBaseTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8000000k\n"
    "25 22 0:22 / /tmp rw,nosuid,nodev shared:3 - tmpfs tmpfs rw\n"
    "30 22 0:40 / /srv/nfs rw,relatime shared:20 - nfs fileserver:/export/mirvale rw,vers=3\n"
    "31 22 0:41 / /srv/nfs4 rw,relatime shared:21 - nfs4 fileserver:/mirvale rw,vers=4.2\n"
    "32 22 0:42 / /srv/cifs rw,relatime shared:22 - cifs //fileserver/mirvale rw,vers=3.0\n"
    "33 22 0:43 / /srv/smb3 rw,relatime shared:23 - smb3 //fileserver/share rw\n"
    "34 22 0:44 / /srv/sshfs rw,nosuid,nodev,relatime shared:24 - fuse.sshfs user@host:/data rw,user_id=0\n"
    "35 22 0:45 / /srv/rclone rw,nosuid,nodev,relatime shared:25 - fuse.rclone remote: rw,user_id=0\n"
    "36 22 0:46 / /srv/fuse rw,nosuid,nodev,relatime shared:26 - fuse somefs rw,user_id=0\n"
    "37 22 8:17 / /srv/ntfs rw,relatime shared:27 - fuseblk /dev/sdb1 rw,user_id=0\n"
    "38 22 0:47 / /srv/overlay rw,relatime shared:28 - overlay overlay rw,lowerdir=/a,upperdir=/b,workdir=/c\n"
    "39 30 8:2 / /srv/nfs/local rw,relatime shared:29 - ext4 /dev/sda2 rw\n"
    "40 22 0:48 / /srv/with\\040space rw,relatime shared:30 - nfs4 fileserver:/spaced rw\n"
    "41 22 0:49 / /srv/stacked rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
    "42 41 0:50 / /srv/stacked rw,relatime shared:32 - cifs //fileserver/stacked rw\n"
    "43 22 0:51 / /srv/9p rw,relatime shared:33 - 9p hostshare rw,trans=virtio\n"
    "not a mount line\n";

} // namespace

void TstArchiveChecks::mountTable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fsType"); // the network file system found, or empty for a local one
    QTest::newRow("root ext4") << "/home/clinic/mirvale/ECGData" << "";
    QTest::newRow("tmpfs") << "/tmp/mirvale/ECGData" << "";
    QTest::newRow("overlay") << "/srv/overlay/mirvale/ECGData" << "";
    QTest::newRow("nfs") << "/srv/nfs/ECGData" << "nfs";
    QTest::newRow("nfs mount point itself") << "/srv/nfs" << "nfs";
    QTest::newRow("nfs4") << "/srv/nfs4/mirvale/ECGData" << "nfs4";
    QTest::newRow("cifs") << "/srv/cifs/ECGData" << "cifs";
    QTest::newRow("smb3") << "/srv/smb3/ECGData" << "smb3";
    QTest::newRow("sshfs") << "/srv/sshfs/ECGData" << "fuse.sshfs";
    QTest::newRow("other fuse file system") << "/srv/rclone/ECGData" << "fuse.rclone";
    QTest::newRow("plain fuse") << "/srv/fuse/ECGData" << "fuse";
    QTest::newRow("local disk through fuse") << "/srv/ntfs/ECGData" << "";
    QTest::newRow("local disk mounted inside a share") << "/srv/nfs/local/ECGData" << "";
    QTest::newRow("a name that only starts like the share") << "/srv/nfsdata/ECGData" << "";
    QTest::newRow("escaped space in the mount point") << "/srv/with space/ECGData" << "nfs4";
    QTest::newRow("share mounted over a local disk") << "/srv/stacked/ECGData" << "cifs";
    QTest::newRow("virtual machine share") << "/srv/9p/ECGData" << "9p";
}

void TstArchiveChecks::mountTable()
{
    QFETCH(QString, path);
    QFETCH(QString, fsType);
    const auto mount = networkMountOf(path, QString::fromUtf8(kBaseTable));
    if (fsType.isEmpty()) {
        QVERIFY2(!mount, qPrintable(mount ? mount->fsType + QLatin1Char(' ') + mount->mountPoint : QString()));
        return;
    }
    QVERIFY(mount);
    QCOMPARE(mount->fsType, fsType);
    QVERIFY(path.startsWith(mount->mountPoint));
}

QTEST_GUILESS_MAIN(TstArchiveChecks)
#include "tst_archivechecks.moc"
