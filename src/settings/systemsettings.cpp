/*
 * Holds the rules of the system settings dialog and the about box apart from any window. It picks
 * the default date format and the language to tick, and confirms the dialog in a fixed order: the
 * date formats are saved into the language file still in force, then the language is switched,
 * then patient sex names are rewritten in one transaction if the language changed, and finally the
 * formats are reloaded from the new language file. It also turns a drive's free and total bytes
 * into the about box's gauge.
 */
#include "settings/systemsettings.h"

#include "common/inifile.h"
#include "records/appcontext.h"
#include "settings/languagepack.h"
#include "store/database.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace mirvale {

int defaultDateFormatIndex(int languageInForce)
{
    // Only Chinese gives index 0; every other value, including out-of-range ones, gives 1.
    return languageInForce == LanguagePack::Chinese ? 0 : 1;
}

int languageShownInSettings(int languageInForce)
{
    // A value outside 1 to 4, such as 0 or 5, is shown as LanguagePack::English; 1 to 4 pass
    // through unchanged.
    return languageInForce < 1 || languageInForce > 4 ? LanguagePack::English : languageInForce;
}

bool rewriteSexNames(Database &db, const LanguagePack &lang, QString *error)
{
    const QString sql = QStringLiteral("update Patient_Table set SexN=:sexN where Sex=:sex");
    // Both updates and the commit are chained with &&, so the first failing step skips the rest
    // and the transaction is never committed.
    Transaction transaction(db);
    const bool ok = transaction.isActive() &&
                    db.exec(sql, {{QStringLiteral("sexN"), lang.sexText(1)}, {QStringLiteral("sex"), 1}}) &&
                    db.exec(sql, {{QStringLiteral("sexN"), lang.sexText(2)}, {QStringLiteral("sex"), 2}}) &&
                    transaction.commit();
    // The database's last error is copied out only when the caller passed somewhere to put it.
    if (!ok && error)
        *error = db.lastError();
    return ok;
}

SettingsResult confirmSystemSettings(LanguagePack &lang, const ProgramDir &dir, DateFormats &dates, Database *db,
                                     int formatIndex, int chosenLanguage)
{
    SettingsResult result;
    // The formats belong to the language file that was in force when they were chosen.
    dates.index = formatIndex;
    dates.applyIndex(formatIndex);
    // formatsStored only reports this save; a failed save does not stop the language change that
    // follows.
    result.formatsStored = lang.saveDateFormats(dates);

    // Remembered so that choosing the language already in force leaves languageChanged false and
    // skips the rewrite.
    const int previous = lang.language();
    // With para.ini the choice is written to [parameter] lan and then reloaded from the file, so
    // the stored value decides the language in force.
    if (QFileInfo::exists(dir.paraIni())) {
        IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), chosenLanguage);
        lang.load(dir);
    } else {
        // Without para.ini the choice holds for this run only.
        lang.useLanguage(dir, chosenLanguage);
    }
    result.languageChanged = lang.language() != previous;
    // With no open database, result.ok stays true even though no names were rewritten.
    if (result.languageChanged && db && db->isOpen())
        result.ok = rewriteSexNames(*db, lang, &result.error);
    // Reloaded after the switch, so the caller's formats become those of the new language file and
    // may differ from formatIndex.
    dates = lang.loadDateFormats(dates);
    return result;
}

SettingsResult confirmSystemSettings(AppContext &ctx, int formatIndex, int chosenLanguage)
{
    // The database is passed only when the context marks it ready; otherwise null, which skips the
    // rewrite.
    return confirmSystemSettings(ctx.lang, ctx.dir, ctx.dates, ctx.databaseReady ? &ctx.db() : nullptr, formatIndex,
                                 chosenLanguage);
}

DiskSpace diskSpaceOf(const QString &path)
{
    const QStorageInfo storage(path);
    // An invalid path gives zero free and zero total bytes.
    if (!storage.isValid())
        return {};
    return {storage.bytesAvailable(), storage.bytesTotal()};
}

DiskGauge diskGauge(const DiskSpace &space)
{
    constexpr double kMb = 1024.0 * 1024.0;
    // Example: 1000 MB free on a 2000 MB drive gives freeMb = 1000 - 300 = 700 and percent =
    // roundHalfEven(700 / 2000 * 100) = 35, shown as "700.0M".
    const double freeMb = static_cast<double>(space.freeBytes) / kMb - kReserveMb;
    const double totalMb = static_cast<double>(space.totalBytes) / kMb;
    DiskGauge gauge;
    // A zero total, as from an invalid path, gives 0 percent and therefore the warning.
    gauge.percent = totalMb > 0 ? static_cast<int>(roundHalfEven(freeMb / totalMb * 100.0)) : 0;
    // Free space at or below the reserve gives a percent of zero or less, which is clamped to 0. A
    // small positive free space whose share rounds to 0 also gets "0M" and the warning.
    if (gauge.percent <= 0) {
        gauge.percent = 0;
        gauge.freeText = QStringLiteral("0M");
        gauge.warning = true;
    } else {
        gauge.freeText = QString::number(freeMb, 'f', 1) + QLatin1Char('M');
    }
    return gauge;
}

} // namespace mirvale
