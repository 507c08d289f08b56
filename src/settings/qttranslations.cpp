/*
 * Keeps at most one toolkit translator installed for the application, held in file-level globals
 * together with its language. install removes the previous translator before loading the new
 * catalogue, so a failed load leaves none installed and installedLanguage at 0.
 */
#include "settings/qttranslations.h"

#include "settings/languagepack.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace mirvale {

namespace {

// Owns the installed translator, which must outlive its installation, so it is kept here rather
// than on install's stack.
std::unique_ptr<QTranslator> g_translator;
int g_language = 0;

} // namespace

QString QtTranslations::catalogueFor(int language)
{
    switch (language) {
    case LanguagePack::Chinese:
        return QStringLiteral("qtbase_zh_CN");
    case LanguagePack::Traditional:
        return QStringLiteral("qtbase_zh_TW");
    default:
        return QString();
    }
}

QString QtTranslations::directory()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool QtTranslations::install(int language, QString *error)
{
    // A repeated call returns early: English counts as done without a translator, Chinese only
    // while its translator is held.
    if (language == g_language && (g_translator || catalogueFor(language).isEmpty()))
        return true;
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator.get());
        g_translator.reset();
    }
    // Cleared before loading, so a failed load reports 0.
    g_language = 0;
    const QString catalogue = catalogueFor(language);
    if (catalogue.isEmpty()) {
        g_language = language;
        return true;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(catalogue, directory())) {
        if (error)
            *error = QDir(directory()).filePath(catalogue + QStringLiteral(".qm"));
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    g_translator = std::move(translator);
    g_language = language;
    return true;
}

int QtTranslations::installedLanguage()
{
    return g_language;
}

} // namespace mirvale
