/*
 * Opens the user manual of the language in force. ManualFile prepares a working copy, and that
 * copy is handed to a replaceable opener or, if none is set, to QDesktopServices. Each failure,
 * whether preparing or opening, ends in an information box and a false result. The opener lives in
 * a function-local static that setDocumentOpener overwrites; an empty one means the desktop's
 * opener.
 */
#include "settings/ui/manualopening.h"

#include "settings/languagepack.h"
#include "settings/manualfile.h"
#include "settings/ui/messages.h"

#include <QDesktopServices>
#include <QDir>

namespace mirvale {

namespace {

DocumentOpener &documentOpener()
{
    // A function-local static is built on first use and shared by every call and by
    // setDocumentOpener.
    static DocumentOpener opener;
    return opener;
}

} // namespace

void setDocumentOpener(DocumentOpener opener)
{
    documentOpener() = std::move(opener);
}

bool openManual(QWidget *parent, const LanguagePack &lang, const ProgramDir &dir)
{
    const QString caption = lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main"));
    const auto copy = ManualFile(dir).prepare(lang.language());
    if (!copy) {
        // NotFound shows only "fileNotFound"; any other problem shows "cantOpen" with the working
        // copy's native path and the error detail on a new line.
        if (copy.error().problem == ManualFile::Problem::NotFound)
            Messages::information(parent, lang.text(QStringLiteral("fileNotFound")), caption);
        else
            Messages::information(parent,
                                  lang.text(QStringLiteral("cantOpen")) + QStringLiteral(" (.pdf) : ") +
                                      QDir::toNativeSeparators(ManualFile(dir).workingCopy()) + QStringLiteral("\n") +
                                      copy.error().detail,
                                  caption);
        return false;
    }
    // The viewer is started from lan, as a program that looks for files beside the manual expects.
    QDir::setCurrent(dir.lan());
    const QUrl url = QUrl::fromLocalFile(*copy);
    const bool opened = documentOpener() ? documentOpener()(url) : QDesktopServices::openUrl(url);
    // The current directory is set back to root whether or not the viewer started.
    QDir::setCurrent(dir.root());
    if (!opened)
        Messages::information(parent,
                              lang.text(QStringLiteral("cantOpen")) + QStringLiteral(" (.pdf) : ") +
                                  QDir::toNativeSeparators(*copy),
                              caption);
    return opened;
}

} // namespace mirvale
