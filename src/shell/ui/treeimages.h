#pragma once

#include <QIcon>

namespace mirvale {

// The tree's image list, by index (patient 0, selected patient 2, generic record 3, record
// kinds 10..20), drawn from the SVG files in the resources; a plain stand-in is painted when
// a picture is missing or SVG cannot be read on this system.
QIcon treeImage(int index);

enum TreeImage {
    ImagePatient = 0,
    ImagePatientSelected = 2,
    ImageGenericRecord = 3,
};
// The picture of a record node by family and mode.
int recordImageIndex(int deviceType, int mode);

enum ToolImage {
    ToolReadDevice,
    ToolImport,
    ToolWireless,
    ToolExit,
    ToolPatients,
    ToolRecordList,
    ToolDeletePatient,
    ToolFindPatient,
    ToolDeleteRecord,
    ToolSavePicture,
    ToolPrintRecord,
    ToolPrintAll,
    ToolSettings,
    ToolEventSettings,
    ToolHelp,
    ToolBackup,
    ToolRestore,
};
QIcon toolImage(int tool);

} // namespace mirvale
