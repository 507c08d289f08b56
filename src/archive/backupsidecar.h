#pragma once

#include "records/recordrow.h"

#include <QByteArray>
#include <QString>

namespace mirvale {

// A backup file is the record file alone; the row's own values that it cannot carry (the
// remark, the record type, the filter mode, the SpO2 flag, the texts frozen at registration,
// the start and length as registered) are kept beside it in "<backup file name>.json", UTF-8
// JSON. The record's numbering (CureNo, TFileName) and its patient are not kept: a restore
// gives them anew. The sidecar names the backup it belongs to by the backup's size and a
// SHA-256 of its first page block.

// "<backup file>.json".
QString backupSidecarPath(const QString &backupFile);

// The sidecar text of a row whose backup file has `backupSize` bytes and starts with `firstBlock`.
QByteArray backupSidecarJson(const CureRow &row, qint64 backupSize, const QByteArray &firstBlock);

// Writes the sidecar of the backup file just written (read back for its size and first page
// block of `blockSize` bytes), through a temporary file renamed into place. False with the
// reason naming the file when it could not be written.
bool writeBackupSidecar(const QString &backupFile, const CureRow &row, int blockSize, QString *error = nullptr);

struct BackupSidecar
{
    enum class State {
        Absent,  // no sidecar: the restore goes by the file alone
        Damaged, // present but unreadable, malformed, or made for another backup: ignored
        Valid,
    };
    State state = State::Absent;
    // Valid: the row as it was backed up (CureNo, IndexNo and TFileName are not set).
    CureRow row;
    // Damaged: why it is not used (no value of the row in it).
    QString reason;

    bool isValid() const { return state == State::Valid; }
};

// Reads the sidecar of a backup file of `backupSize` bytes whose first page block is
// `firstBlock`. The sidecar is used whole or not at all: any missing or mistyped value, a
// mode whose page blocks do not fit the file, an unknown family, or a size or first block
// other than the file's makes it Damaged.
BackupSidecar readBackupSidecar(const QString &backupFile, qint64 backupSize, const QByteArray &firstBlock);

// Parses sidecar text (the part of readBackupSidecar after the file is read).
BackupSidecar parseBackupSidecar(const QByteArray &json, qint64 backupSize, const QByteArray &firstBlock);

} // namespace mirvale
