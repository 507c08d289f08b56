#pragma once

#include <QtGlobal>

namespace mirvale {

// The family code of a record, as page blocks and CureInfo_Table.DeviceType hold it.
inline constexpr quint8 kFamilyTypeB = 11;
inline constexpr quint8 kFamilyTypeD = 13;

// The recorder family of a record: 11 is type B, 13 (and 0, written by older recorders) type D.
enum class RecordFamily { None = -1, TypeB = kFamilyTypeB, TypeD = kFamilyTypeD };

constexpr RecordFamily recordFamily(int deviceType)
{
    return deviceType == kFamilyTypeB                      ? RecordFamily::TypeB
           : deviceType == kFamilyTypeD || deviceType == 0 ? RecordFamily::TypeD
                                                           : RecordFamily::None;
}
constexpr bool isTypeB(int deviceType)
{
    return recordFamily(deviceType) == RecordFamily::TypeB;
}
constexpr bool isTypeD(int deviceType)
{
    return recordFamily(deviceType) == RecordFamily::TypeD;
}
// "B", "D", or empty for neither.
constexpr const char *familyLetter(int deviceType)
{
    return isTypeB(deviceType) ? "B" : isTypeD(deviceType) ? "D" : "";
}

// A record is a sequence of 30-second pages; its length (CLTime) is kept in seconds.
inline constexpr int kPageSeconds = 30;
constexpr int pageCountOfSeconds(int lengthSeconds)
{
    return lengthSeconds / kPageSeconds;
}

} // namespace mirvale
