#include "settings/ui/windowtexts.h"

#include "settings/languagepack.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace mirvale {

namespace {

QObject *findNamed(QWidget *window, const QString &name)
{
    if (window->objectName() == name)
        return window;
    return window->findChild<QObject *>(name);
}

// A page of a tab widget: its tab text.
bool setTabText(QWidget *page, const QString &text)
{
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
    if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(text);
    else if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(text);
    return true;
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
