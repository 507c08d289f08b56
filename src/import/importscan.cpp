#include "import/importscan.h"

#include "common/fileutil.h"

namespace mirvale {

ScanResult runImportScan(const ProgramDir &dir, const QString &chosenRoot, const ReadProgressFn &progress,
                         bool liveRequest)
{
    ScanResult result;
    if (!ensureDirectory(dir.temp())) {
        result.status.code = ImportError::DirectoryFailed;
        result.status.detail = QStringLiteral("Create %1 fail!").arg(dir.temp());
        return result;
    }
    result.status = chosenRoot.isEmpty() ? findRemovableStorage(dir, &result.storageRoot)
                                         : findStorageIn(dir, chosenRoot, &result.storageRoot);
    if (!result.status.ok())
        return result;
    result.index = readIndexFile(dir.temp() + QStringLiteral("/readme.txt"));
    result.kind = readerKindFor(result.index);
    // Messages about the index name the storage's own readme.txt (the copy is parsed, the
    // user knows the original).
    const QString indexPath = result.storageRoot + QStringLiteral("/readme.txt");
    if (result.index.status.lineNumber > 0)
        result.index.status.path = indexPath;
    if (!result.index.usable()) {
        result.status = result.index.status;
        return result;
    }
    if (result.index.status.ok() && result.index.records.empty()) {
        result.status = checkIndexHasRecords(result.index, indexPath);
        return result;
    }
    // A reading run starts from an empty scratch directory: continuous pages are appended.
    if (!removeTree(dir.tmpda()) || !ensureDirectory(dir.tmpda())) {
        result.status.code = ImportError::DirectoryFailed;
        result.status.detail = QStringLiteral("Create %1 fail!").arg(dir.tmpda());
        return result;
    }
    ScpReader reader(dir.tmpda());
    if (liveRequest)
        reader.requestLiveRecordType();
    result.read = reader.readRecords(result.index, result.storageRoot, progress);
    // The reader's fault comes first; otherwise a bad type D record line is reported.
    result.status = !result.read.status.ok() ? result.read.status : result.index.status;
    return result;
}

} // namespace mirvale
