#pragma once

#include <QLocale>
#include <QString>

namespace mirvale {

// The language files shared by both programs (lan/Chinese.ini, lan/English.ini, lan/Tw.ini) and
// the rule that picks one: key lan of section parameter in lan/para.ini, 1 simplified Chinese,
// 2 English, 3 traditional Chinese; any other value (or none) means the system's language.
namespace languagechoice {

enum Language { Chinese = 1, English = 2, Traditional = 3 };

// 1 for simplified Chinese, 3 for traditional Chinese (by script, else by territory), else 2.
int defaultLanguageFor(const QLocale &locale);
// Chinese.ini, English.ini, Tw.ini; English.ini for a number outside 1 to 3.
QString fileNameOf(int language);
// The language para.ini names, or the system's language. Reads only.
int chosenLanguage(const QString &paraIni);

} // namespace languagechoice

} // namespace mirvale
