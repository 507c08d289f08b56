#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QMenuBar;
class QObject;
class QWidget;

namespace mirvale {

class LanguagePack;

// One key of a window's language section and the controls that receive its text. A receiver
// is the object name of a child (its caption), "name.hint" (its tool tip), or "name.hint=caption"
// (a button whose hint becomes its caption too). An empty receiver list means the control of
// the key's own name.
struct TextBinding
{
    QString key;
    QStringList receivers;
    QString defaultValue;
};

// Sets a text on the named child of `window`: a window's title, a button, label, check box,
// group box, menu or action caption, or a tab page's tab text.
bool setCaption(QWidget *window, const QString &objectName, const QString &text);
bool setHint(QWidget *window, const QString &objectName, const QString &text);

// A text without its mnemonic marks ("&File" -> "File", "文件(&F)" -> "文件", "&&" -> "&"),
// for tool tips that share a language key with a menu item.
QString withoutMnemonic(const QString &text);
// The letter a text's mnemonic mark names, upper case; a null character when it has none.
QChar mnemonicOf(const QString &text);
// Gives a text the mnemonic of its first letter or digit not in `used` (upper case); a text
// without such a character (Chinese) gets "(&X)" appended, X the first unused letter of
// `fallback`, else of the alphabet. A text that has a mnemonic already keeps it.
QString withMnemonic(const QString &text, const QString &used, const QString &fallback);
// Every menu of the bar and every item of those menus gets a mnemonic unique among its
// neighbours; the texts of the language file that carry one keep theirs.
void assignMenuMnemonics(QMenuBar *bar);

// Applies a window's section of the language file. Without a language file nothing changes,
// so the built-in captions stay; a missing key gives an empty text (or its default).
void applyWindowTexts(QWidget *window, const LanguagePack &lang, const QString &section,
                      const std::vector<TextBinding> &bindings);

} // namespace mirvale
