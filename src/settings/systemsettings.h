#pragma once

#include "common/datetimes.h"
#include "common/programdir.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace mirvale {

class Database;
class LanguagePack;
struct AppContext;

// The rules of the system settings dialog and the about box, without any window.

// The date format that the settings' default button picks: "yyyy/mm/dd" (0) for Chinese,
// "mm/dd/yyyy" (1) for every other language.
int defaultDateFormatIndex(int languageInForce);
// The language ticked when the settings dialog opens: the one in force, 2 when that is not 1 to 4.
int languageShownInSettings(int languageInForce);

// Rewrites the stored sex name of every patient with sex 1 or 2 in the language in force;
// patients with sex 0 keep theirs. All or nothing.
bool rewriteSexNames(Database &db, const LanguagePack &lang, QString *error = nullptr);

struct SettingsResult
{
    bool languageChanged = false;
    bool formatsStored = false; // false when the language file in force was missing
    bool ok = true;             // false when the sex names could not be rewritten
    QString error;
};

// Confirming the settings dialog: the three date formats from the index, stored in the
// language file that is in force; the chosen language stored in para.ini (when it exists)
// and loaded with all its texts; the sex names of all patients rewritten when the language
// changed; the date formats loaded again from the new language file. `db` may be null when
// no database is open.
SettingsResult confirmSystemSettings(LanguagePack &lang, const ProgramDir &dir, DateFormats &dates, Database *db,
                                     int formatIndex, int chosenLanguage);
SettingsResult confirmSystemSettings(AppContext &ctx, int formatIndex, int chosenLanguage);

// Free space of a drive as the about box shows it.
struct DiskSpace
{
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
};
using DiskSpaceSource = std::function<DiskSpace()>;
// The drive (mounted volume) that holds the path.
DiskSpace diskSpaceOf(const QString &path);

struct DiskGauge
{
    int percent = 0;  // the pie gauge
    QString freeText; // megabytes above the reserve to one decimal, then "M"
    bool warning = false;
};
// 300 MB are kept in reserve: free = free MB - 300, shown as a share of the drive's size; at 0 %
// or less the gauge shows 0, the text "0M" and the low-space warning.
inline constexpr double kReserveMb = 300.0;
DiskGauge diskGauge(const DiskSpace &space);

} // namespace mirvale
