/*
 * Reads the language choice and flags from para.ini, then loads the matching language file into an
 * in-memory INI that every text lookup reads. load or useLanguage must run first, because text,
 * contains and the date-format calls all rely on the m_texts, m_filePath and m_hasFile they set.
 * fallBackToBuiltInEnglish acts only afterwards, and only when no file was found. A process-wide
 * observer, shared by all instances, is told of keys missing from a loaded file. Date formats are
 * read from and written to the language file on disk, and saved values are mirrored into the
 * loaded texts.
 */
#include "settings/languagepack.h"

#include "common/fileutil.h"
#include "common/languagechoice.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace mirvale {

namespace {
// Shared by every LanguagePack and empty until setMissingKeyObserver is called, so by default
// text() reports nothing.
LanguagePack::MissingKeyObserver g_missingKeyObserver;
} // namespace

void LanguagePack::setMissingKeyObserver(MissingKeyObserver observer)
{
    g_missingKeyObserver = std::move(observer);
}

QString programVersion()
{
    return QStringLiteral("5.6.0.0");
}

int LanguagePack::systemDefaultLanguage()
{
    return defaultLanguageFor(QLocale::system());
}

int LanguagePack::defaultLanguageFor(const QLocale &locale)
{
    return languagechoice::defaultLanguageFor(locale);
}

QString LanguagePack::fileNameOf(int language)
{
    return languagechoice::fileNameOf(language);
}

bool LanguagePack::load(const ProgramDir &dir, QString *error)
{
    // Both directories are made before para.ini is read; the first one that cannot be made stops
    // the load before any language is chosen.
    for (const QString &path : {dir.lan(), dir.temp()}) {
        if (!ensureDirectory(path)) {
            if (error)
                *error = QStringLiteral("Create ") + QDir::toNativeSeparators(path) + QStringLiteral(" fail!");
            return false;
        }
    }
    IniFile para(dir.paraIni());
    para.load();
    const QString section = QStringLiteral("parameter");
    // A missing key reads as 0, which is outside 1 to 3, so a fresh para.ini takes the system
    // language; lan=7 on a simplified Chinese system becomes 1.
    m_language = para.intValue(section, QStringLiteral("lan"), 0);
    if (m_language < 1 || m_language > 3)
        m_language = systemDefaultLanguage();
    m_txt = para.boolValue(section, QStringLiteral("txt"), false);
    m_veltorTest = para.boolValue(section, QStringLiteral("veltor_test"), false);
    // Writing the number back lets the next run read the same language, even when it came from the
    // system.
    para.setInt(section, QStringLiteral("lan"), m_language);
    para.save();
    useLanguage(dir, m_language);
    return true;
}

void LanguagePack::useLanguage(const ProgramDir &dir, int language)
{
    // Uses the same range rule as load, so a stored number can be passed in unchecked.
    m_language = language < 1 || language > 3 ? systemDefaultLanguage() : language;
    m_filePath = dir.lanFile(fileNameOf(m_language));
    // Replaced even when the file is absent, so texts of a previous language never linger; with
    // m_hasFile false every lookup returns its default.
    m_texts = IniFile(m_filePath);
    m_hasFile = QFileInfo::exists(m_filePath);
    if (m_hasFile)
        m_texts.load();
}

void LanguagePack::fallBackToBuiltInEnglish()
{
    // A loaded language file always wins; only an absent one is replaced by the resource copy.
    if (m_hasFile)
        return;
    m_filePath = builtInEnglishPath();
    m_texts = IniFile(m_filePath);
    m_hasFile = m_texts.load();
}

QString LanguagePack::text(const QString &key) const
{
    return text(QStringLiteral("Ver_def"), key);
}

QString LanguagePack::text(const QString &section, const QString &key, const QString &defaultValue) const
{
    // Reports only when a file was loaded; without one every key would be missing.
    if (g_missingKeyObserver && m_hasFile && !m_texts.contains(section, key))
        g_missingKeyObserver(section, key);
    return m_texts.value(section, key, defaultValue);
}

bool LanguagePack::contains(const QString &section, const QString &key) const
{
    return m_texts.contains(section, key);
}

QStringList LanguagePack::sexTexts() const
{
    return {QString(), text(QStringLiteral("sexF")), text(QStringLiteral("sexM"))};
}

QString LanguagePack::sexText(int sex) const
{
    const QStringList list = sexTexts();
    // Index 0 is the empty entry, 1 sexF and 2 sexM; any other number gives an empty text.
    return sex >= 0 && sex < list.size() ? list.at(sex) : QString();
}

QString LanguagePack::modeName(int deviceType, int mode) const
{
    return numbered(deviceType == 11 ? QStringLiteral("CZLModeB") : QStringLiteral("CZLMode"), mode);
}

DateFormats LanguagePack::loadDateFormats(const DateFormats &current) const
{
    DateFormats formats = current;
    // Without a language file the caller's formats come back unchanged.
    if (!m_hasFile)
        return formats;
    // Read from the file on disk rather than from m_texts.
    IniFile file(m_filePath);
    file.load();
    formats.display =
        file.value(QStringLiteral("parameter"), QStringLiteral("FormatDate"), QStringLiteral("yyyy/MM/dd"));
    formats.index = file.intValue(QStringLiteral("parameter"), QStringLiteral("FormatDateI"), 0);
    formats.applyIndex(formats.index);
    return formats;
}

bool LanguagePack::saveDateFormats(const DateFormats &formats)
{
    if (!QFileInfo::exists(m_filePath))
        return false;
    IniFile file(m_filePath);
    file.load();
    file.setValue(QStringLiteral("parameter"), QStringLiteral("FormatDate"), formats.display);
    file.setInt(QStringLiteral("parameter"), QStringLiteral("FormatDateI"), formats.index);
    // m_texts changes only after the file was saved, so the loaded texts never show formats that
    // were not stored.
    if (!file.save())
        return false;
    m_texts.setValue(QStringLiteral("parameter"), QStringLiteral("FormatDate"), formats.display);
    m_texts.setInt(QStringLiteral("parameter"), QStringLiteral("FormatDateI"), formats.index);
    return true;
}

void LanguagePack::writeVersion(const ProgramDir &dir, const QString &version) const
{
    // Skipped when para.ini does not exist.
    if (QFileInfo::exists(dir.paraIni()))
        IniFile::write(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("ver"), version);
}

} // namespace mirvale
