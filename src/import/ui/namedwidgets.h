#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace mirvale {

// Controls of the import windows, made with the object names the language files and tests use.

inline QFrame *namedPanel(QWidget *parent, const QString &name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    return f;
}

inline QLabel *namedLabel(QWidget *parent, const QString &name, const QString &caption = QString())
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

inline QPushButton *namedButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace mirvale
