/*
 * Maps a locale to one of the three language numbers and a number to its language file name;
 * chosenLanguage reads the number from para.ini and falls back to the system locale.
 */
#include "common/languagechoice.h"

#include "common/inifile.h"

namespace mirvale::languagechoice {

int defaultLanguageFor(const QLocale &locale)
{
    if (locale.language() != QLocale::Chinese)
        return English;
    if (locale.script() == QLocale::TraditionalChineseScript)
        return Traditional;
    if (locale.script() == QLocale::SimplifiedChineseScript)
        return Chinese;
    // The territory decides only when the locale names no Chinese script, e.g. Chinese with
    // territory Macao gives 3.
    switch (locale.territory()) {
    case QLocale::Taiwan:
    case QLocale::HongKong:
    case QLocale::Macao:
        return Traditional;
    default:
        return Chinese;
    }
}

QString fileNameOf(int language)
{
    switch (language) {
    case Chinese:
        return QStringLiteral("Chinese.ini");
    case Traditional:
        return QStringLiteral("Tw.ini");
    default:
        return QStringLiteral("English.ini");
    }
}

int chosenLanguage(const QString &paraIni)
{
    const int language = IniFile::readInt(paraIni, QStringLiteral("parameter"), QStringLiteral("lan"), 0);
    // The read default 0 lies outside 1 to 3, so a missing file or key, a non-number or lan=4 all
    // fall back to the system locale.
    return language >= Chinese && language <= Traditional ? language : defaultLanguageFor(QLocale::system());
}

} // namespace mirvale::languagechoice
