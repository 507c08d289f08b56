#pragma once

#include "common/programdir.h"

#include <QUrl>
#include <functional>

class QWidget;

namespace mirvale {

class LanguagePack;

// Opens a document with the desktop's program for it (QDesktopServices unless replaced).
using DocumentOpener = std::function<bool(const QUrl &url)>;
// Tests only: nullptr restores the desktop's opener.
void setDocumentOpener(DocumentOpener opener);

// Opens the user manual of the language in force through its working copy; the messages
// "fileNotFound" and "cantOpen" when it is missing or cannot be opened. True when it opened.
bool openManual(QWidget *parent, const LanguagePack &lang, const ProgramDir &dir);

} // namespace mirvale
