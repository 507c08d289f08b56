#pragma once

#include <QString>
#include <QStringList>
#include <vector>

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

// Applies a window's section of the language file. Without a language file nothing changes,
// so the built-in captions stay; a missing key gives an empty text (or its default).
void applyWindowTexts(QWidget *window, const LanguagePack &lang, const QString &section,
                      const std::vector<TextBinding> &bindings);

} // namespace mirvale
