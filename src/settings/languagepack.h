#pragma once

#include "common/datetimes.h"
#include "common/inifile.h"
#include "common/programdir.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>

namespace mirvale {

// The program's texts: the language chosen in lan/para.ini (or from the system language),
// the program-wide texts of the chosen language file, and the sections that each window
// applies. Without a language file every text is empty and windows keep their own captions.
class LanguagePack
{
public:
    enum Language { Chinese = 1, English = 2, Traditional = 3 };

    // 1 for simplified Chinese, 3 for traditional Chinese, else 2.
    static int systemDefaultLanguage();
    static int defaultLanguageFor(const QLocale &locale);
    static QString fileNameOf(int language); // Chinese.ini, English.ini, Tw.ini

    // Chooses the language and loads the texts. Makes sure lan and Temp exist; on failure
    // returns false with "Create " + path + " fail!" in *error. Writes the resulting
    // language number back to para.ini.
    bool load(const ProgramDir &dir, QString *error = nullptr);
    // Loads the texts of the given language for this run without reading or writing para.ini;
    // a number outside 1 to 3 gives the system default language.
    void useLanguage(const ProgramDir &dir, int language);

    // Takes the English texts built into the program when the directory has no file of the
    // chosen language (a directory made by "init"): messages are never empty lines.
    void fallBackToBuiltInEnglish();
    static QString builtInEnglishPath() { return QStringLiteral(":/mirvale/lan/English.ini"); }

    int language() const { return m_language; }
    bool txtSwitch() const { return m_txt; }
    bool veltorTest() const { return m_veltorTest; }
    QString filePath() const { return m_filePath; }
    bool hasFile() const { return m_hasFile; }

    // A program-wide text of section Ver_def.
    QString text(const QString &key) const;
    // A text of any section; missing keys read as the default (usually empty).
    QString text(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    bool contains(const QString &section, const QString &key) const;

    // Numbered texts: prefix followed by the number ("CZLMode" + 3).
    QString numbered(const QString &prefix, int n) const { return text(prefix + QString::number(n)); }
    // The sex list: empty, sexF (1), sexM (2).
    QStringList sexTexts() const;
    QString sexText(int sex) const;
    // Mode name of a record: family 11 uses CZLModeB, every other family CZLMode.
    QString modeName(int deviceType, int mode) const;

    // The date formats stored in the language file in force (section parameter).
    DateFormats loadDateFormats(const DateFormats &current) const;
    bool saveDateFormats(const DateFormats &formats);

    // Called for every text looked up in a loaded language file that lacks it (for the check
    // that the shipped files hold every key the program reads). nullptr switches it off.
    using MissingKeyObserver = std::function<void(const QString &section, const QString &key)>;
    static void setMissingKeyObserver(MissingKeyObserver observer);

    // Sets the program version text in para.ini (key ver) when para.ini exists.
    void writeVersion(const ProgramDir &dir, const QString &version) const;

private:
    int m_language = English;
    bool m_txt = false;
    bool m_veltorTest = false;
    bool m_hasFile = false;
    QString m_filePath;
    IniFile m_texts;
};

// The program's version text (shown in the main window title and the about box).
QString programVersion();

} // namespace mirvale
