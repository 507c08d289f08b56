#pragma once

#include "common/expected.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirvale {

// The update feed: a small INI or JSON document naming the newest version and its note.
//
//   [update]                      {"version": "5.7.0",
//   version=5.7.0                  "note": "What is new ..."}
//   note=What is new ...   (\n starts a new line)
struct UpdateFeed
{
    QString version;
    QString note;
};

// A feed with no usable version is refused with the reason.
Expected<UpdateFeed> parseUpdateFeed(const QByteArray &bytes);

// Compares dotted version numbers ("5.6.0.0", "V5.7", "v5.10.1"); a leading v/V and missing
// trailing parts (read as 0) do not count. Negative, zero or positive like strcmp; a text that
// is not a version gives std::nullopt.
std::optional<int> compareVersions(const QString &a, const QString &b);

} // namespace mirvale
