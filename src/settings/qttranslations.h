#pragma once

#include <QString>

namespace mirvale {

// The toolkit's own texts (the buttons of message boxes, the file dialogs, the context menus
// of edits) in the language chosen for the program: qtbase_zh_CN for simplified and
// qtbase_zh_TW for traditional Chinese, from the toolkit's translations directory. English
// needs none.
class QtTranslations
{
public:
    // The catalogue's base name for a language number of the language files (1 Chinese,
    // 2 English, 3 traditional Chinese); empty for English and unknown numbers.
    static QString catalogueFor(int language);
    // The directory holding the catalogues of the installed toolkit.
    static QString directory();
    // Replaces the catalogue installed for the application by the one of `language`. False
    // (and the toolkit left in English) when the language has a catalogue that cannot be
    // loaded, with the file's name in *error.
    static bool install(int language, QString *error = nullptr);
    // The language whose catalogue is installed now (0 for none).
    static int installedLanguage();
};

} // namespace mirvale
