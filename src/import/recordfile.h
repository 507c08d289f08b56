#pragma once

#include "import/pageblock.h"

#include <QByteArray>
#include <QString>

namespace mirvale {

// Record data files: a plain sequence of page blocks without a file header. Every operation
// opens the file, does its work and closes it again.
namespace recordfile {

// Creates or truncates the file and writes the one block (modes 1 and 4).
bool writeSingleBlock(const QString &path, const QByteArray &block, QString *error = nullptr);

// Writes the block after the last whole block of the file (a partial block at the end is
// overwritten), creating the file when it is missing (modes 2, 3 and 5).
bool appendBlock(const QString &path, const QByteArray &block, int blockSize, QString *error = nullptr);
// The same for several blocks at once, written in one go (`blocks` holds a whole number of them).
bool appendBlocks(const QString &path, const QByteArray &blocks, int blockSize, QString *error = nullptr);

// Reads block k (0-based). False when the file cannot be opened or holds no whole block k.
bool readBlock(const QString &path, int blockSize, int k, QByteArray *block, QString *error = nullptr);
bool readPage(const QString &path, int mode, int k, PageBlock *page, QString *error = nullptr);

// Number of whole blocks in the file; 0 for a missing file or an invalid block size.
int pageCount(const QString &path, int blockSize);

// Plain copy over an existing target (registration into the patient directory).
bool copyToPatientDir(const QString &source, const QString &target, QString *error = nullptr);

} // namespace recordfile
} // namespace mirvale
