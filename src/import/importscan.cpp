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
    if (!result.index.usable()) {
        result.status = result.index.status;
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
