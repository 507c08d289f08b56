/*
 * Puts texts from the language file onto a window's objects, found by object name: captions, tool
 * tips, tab texts and window titles. It also gives menus and their items keyboard mnemonics.
 * applyWindowTexts reads each binding's text from the given section and routes it by receiver
 * suffix to setCaption or setHint, and both of those locate the object through findNamed.
 * mnemonicOf reads an existing mark, withoutMnemonic strips marks for tool tips, and withMnemonic
 * inserts one. assignMenuMnemonics uses these for the bar titles and for each menu's items while
 * tracking the letters already taken.
 */
#include "settings/ui/windowtexts.h"

#include "settings/languagepack.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace mirvale {

namespace {

// The window itself matches before its children are searched. findChild searches recursively and
// returns a single object, so a duplicated name reaches only one of its objects.
QObject *findNamed(QWidget *window, const QString &name)
{
    if (window->objectName() == name)
        return window;
    return window->findChild<QObject *>(name);
}

// A page of a tab widget: its tab text.
bool setTabText(QWidget *page, const QString &text)
{
    // Walks up from the page. Only stacked-widget parents are climbed through, because a tab
    // page's direct parent is the tab widget's page stack; any other parent ends the search.
    for (QWidget *p = page->parentWidget(); p; p = p->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
            const int index = tabs->indexOf(page);
            if (index >= 0) {
                tabs->setTabText(index, text);
                return true;
            }
        }
        if (!qobject_cast<QStackedWidget *>(p))
            break;
    }
    return false;
}

} // namespace

bool setCaption(QWidget *window, const QString &objectName, const QString &text)
{
    QObject *o = findNamed(window, objectName);
    if (!o)
        return false;
    // The order matters: buttons, labels and group boxes are widgets too, so the generic QWidget
    // branch comes last. A found object of another type is left unchanged but still returns true.
    if (o == window) {
        window->setWindowTitle(text);
    } else if (auto *a = qobject_cast<QAction *>(o)) {
        a->setText(text);
    } else if (auto *m = qobject_cast<QMenu *>(o)) {
        m->setTitle(text);
    } else if (auto *b = qobject_cast<QAbstractButton *>(o)) {
        b->setText(text);
    } else if (auto *l = qobject_cast<QLabel *>(o)) {
        l->setText(text);
    } else if (auto *g = qobject_cast<QGroupBox *>(o)) {
        g->setTitle(text);
    } else if (auto *w = qobject_cast<QWidget *>(o)) {
        if (!setTabText(w, text))
            w->setWindowTitle(text);
    }
    return true;
}

bool setHint(QWidget *window, const QString &objectName, const QString &text)
{
    QObject *o = findNamed(window, objectName);
    if (!o)
        return false;
    // Tool tips drop the mnemonic marks. An object that is neither an action nor a widget is left
    // unchanged but still counts as found.
    if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(withoutMnemonic(text));
    else if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(withoutMnemonic(text));
    return true;
}

QString withoutMnemonic(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Example: for "文件(&F)" the loop copies "文件(". It then meets an '&' preceded by '(' with ')'
    // two places ahead, chops the '(' and skips "F)", giving "文件". "&File" gives "File", and
    // "A&&B" gives "A&B". A lone '&' anywhere else is dropped.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            out += text.at(i);
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            out += QLatin1Char('&');
            ++i;
            continue;
        }
        // "(&X)" after a text without Latin letters goes as a whole.
        if (i > 0 && text.at(i - 1) == QLatin1Char('(') && i + 2 < text.size() && text.at(i + 2) == QLatin1Char(')')) {
            out.chop(1);
            i += 2;
        }
    }
    return out;
}

QChar mnemonicOf(const QString &text)
{
    // Stops one character short of the end, so a trailing '&' names nothing, and "&&" is skipped
    // as a literal ampersand. Example: "Save && &Quit" returns 'Q'.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toUpper();
    }
    return QChar();
}

QString withMnemonic(const QString &text, const QString &used, const QString &fallback)
{
    if (text.isEmpty() || !mnemonicOf(text).isNull())
        return text;
    // Only ASCII letters and digits qualify. They are compared in upper case against `used`, which
    // holds upper-case letters.
    auto free = [&used](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber() && !used.contains(c.toUpper()); };
    // Example: "Open" with used "O" skips 'O' and marks 'p', giving "O&pen". "文件" with used "F"
    // and fallback "FILE" finds no ASCII character, skips F and takes I, giving "文件(&I)".
    for (int i = 0; i < text.size(); ++i)
        if (free(text.at(i)))
            return text.left(i) + QLatin1Char('&') + text.mid(i);
    const QString candidates = fallback + QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (const QChar c : candidates)
        if (free(c))
            return text + QStringLiteral("(&") + c.toUpper() + QLatin1Char(')');
    // Left unmarked only when every letter of the fallback and of the alphabet is already used.
    return text;
}

namespace {

// The letters of an object name after its type prefix ("N_readDisk" -> "READDISK").
QString letterHint(const QObject *object)
{
    QString name = object->objectName();
    const int underscore = name.indexOf(QLatin1Char('_'));
    // A name without an underscore is used whole.
    if (underscore >= 0)
        name = name.mid(underscore + 1);
    return name.toUpper();
}

} // namespace

void assignMenuMnemonics(QMenuBar *bar)
{
    // Titles that already carry a mark are collected first, so generated titles avoid their
    // letters.
    QString usedTitles;
    const QList<QAction *> titles = bar->actions();
    for (QAction *title : titles)
        if (const QChar c = mnemonicOf(title->text()); !c.isNull())
            usedTitles += c;
    for (QAction *title : titles) {
        QMenu *menu = title->menu();
        if (!menu)
            continue;
        // A generated title letter joins usedTitles at once, so later menus avoid it. Item letters
        // are tracked separately for each menu, so an item may share a letter with a title.
        if (mnemonicOf(menu->title()).isNull()) {
            menu->setTitle(withMnemonic(menu->title(), usedTitles, letterHint(menu)));
            usedTitles += mnemonicOf(menu->title());
        }
        QString used;
        for (QAction *a : menu->actions())
            if (const QChar c = mnemonicOf(a->text()); !c.isNull())
                used += c;
        for (QAction *a : menu->actions()) {
            // Separators and marked items are left as they are; their letters were already
            // collected into `used`.
            if (a->isSeparator() || !mnemonicOf(a->text()).isNull())
                continue;
            // The item's tool tip stays the plain text.
            const QString plain = a->text();
            a->setText(withMnemonic(plain, used, letterHint(a)));
            // Only a tool tip equal to the new marked text is replaced by the plain text; any
            // other tip stays.
            if (a->toolTip() == a->text())
                a->setToolTip(plain);
            used += mnemonicOf(a->text());
        }
    }
}

void applyWindowTexts(QWidget *window, const LanguagePack &lang, const QString &section,
                      const std::vector<TextBinding> &bindings)
{
    if (!lang.hasFile())
        return;
    for (const TextBinding &b : bindings) {
        const QString text = lang.text(section, b.key, b.defaultValue);
        const QStringList receivers = b.receivers.isEmpty() ? QStringList{b.key} : b.receivers;
        for (const QString &r : receivers) {
            // chopped(13) and chopped(5) remove exactly ".hint=caption" and ".hint". Example:
            // "btnRun.hint=caption" gives btnRun both a tool tip without marks and the full
            // caption.
            if (r.endsWith(QLatin1String(".hint=caption"))) {
                const QString name = r.chopped(13);
                setHint(window, name, text);
                setCaption(window, name, text);
            } else if (r.endsWith(QLatin1String(".hint"))) {
                setHint(window, r.chopped(5), text);
            } else {
                setCaption(window, r, text);
            }
        }
    }
}

} // namespace mirvale
