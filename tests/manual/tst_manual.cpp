// The user manuals (docs/manual, rendered to PDF at build time) against the program they
// describe. A manual writes the names the program shows in bold: a menu path as
// "**Menu › Item**", any other window, page, button or field by its text. Each menu path of the
// manual of a language is a menu of the main window's menu bar and a shown item of it, with the
// texts of that language; the three manuals name the same items; and every other bold name is a
// text of the language file.
#include "common/inifile.h"
#include "settings/ui/messages.h"
#include "settings/ui/windowtexts.h"
#include "shell/shellfixture.h"
#include "shell/windowtestutil.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <iterator>

using namespace mirvale;
using namespace mirvale::test;

namespace {

struct Manual
{
    const char *file;
    int language; // the lan of para.ini
    const char *languageFile;
};

const Manual kManuals[] = {
    {"zh_CN.md", 1, "Chinese.ini"},
    {"en.md", 2, "English.ini"},
    {"zh_TW.md", 3, "Tw.ini"},
};

const QChar kPathSeparator(0x203A); // "›"

QString manualText(const QString &file)
{
    QFile f(QStringLiteral(MIRVALE_MANUAL_SOURCE_DIR "/") + file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The bold texts of a manual, in the order it writes them.
QStringList boldNames(const QString &markdown)
{
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*\\n]+)\\*\\*"));
    QStringList names;
    for (auto it = bold.globalMatch(markdown); it.hasNext();)
        names << it.next().captured(1).trimmed();
    return names;
}

bool isMenuPath(const QString &name)
{
    return name.contains(kPathSeparator);
}

QStringList pathParts(const QString &path)
{
    QStringList parts = path.split(kPathSeparator);
    for (QString &p : parts)
        p = p.trimmed();
    return parts;
}

// The object names along a menu path of the menu bar ("N3/N_PrintRec"), through shown menus
// and items by their texts without mnemonic marks; empty, with the reason in *problem, when the
// path does not lead to an item.
QString resolveMenuPath(QMenuBar *bar, const QString &path, QString *problem)
{
    QList<QAction *> actions = bar->actions();
    QString where = QStringLiteral("the menu bar");
    QStringList names;
    QAction *last = nullptr;
    for (const QString &part : pathParts(path)) {
        QStringList shown;
        last = nullptr;
        for (QAction *a : actions) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QString text = withoutMnemonic(a->text());
            shown << text;
            if (text == part) {
                last = a;
                break;
            }
        }
        if (!last) {
            *problem = QStringLiteral("\"%1\": %2 has no \"%3\", only: %4")
                           .arg(path, where, part, shown.join(QStringLiteral(" | ")));
            return QString();
        }
        names << (last->menu() ? last->menu()->objectName() : last->objectName());
        where = QLatin1Char('"') + part + QLatin1Char('"');
        actions = last->menu() ? last->menu()->actions() : QList<QAction *>();
    }
    if (last && last->menu()) {
        *problem = QStringLiteral("\"%1\" ends at a menu, not at an item").arg(path);
        return QString();
    }
    return names.join(QLatin1Char('/'));
}

// The menu paths a manual names, as object names; a path that leads nowhere fails the test.
QStringList menuItemsNamed(const Manual &manual)
{
    QStringList items;
    [&] {
        const QString text = manualText(QLatin1String(manual.file));
        QVERIFY2(!text.isEmpty(), manual.file);
        ShellFixture fx;
        QVERIFY(fx.start(manual.language));
        const auto window = showMainWindow(*fx.ctx);
        QVERIFY(window);
        QStringList problems;
        for (const QString &name : boldNames(text)) {
            if (!isMenuPath(name))
                continue;
            QString problem;
            const QString item = resolveMenuPath(window->menuBar(), name, &problem);
            if (item.isEmpty())
                problems << problem;
            items << item;
        }
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QLatin1String(manual.file) + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
    }();
    return items;
}

// Every text of a language file as the program shows it: without mnemonic marks, and also
// without the colon after a label.
QSet<QString> languageTexts(const QString &file)
{
    IniFile ini(QStringLiteral(MIRVALE_LAN_DIR "/") + file);
    QSet<QString> texts;
    if (!ini.load())
        return texts;
    static const QRegularExpression colon(QStringLiteral("\\s*[:\\x{FF1A}]\\s*$"));
    for (const QString &section : ini.sections())
        for (const QString &key : ini.keys(section)) {
            const QString text = withoutMnemonic(ini.value(section, key)).trimmed();
            texts << text << QString(text).remove(colon);
        }
    return texts;
}

} // namespace

class TstManual : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Messages::setUnattended(true); }

    void menuPathsAreMenuItems_data();
    void menuPathsAreMenuItems();
    void sameMenuItemsInEveryLanguage();
    void namesAreProgramTexts_data();
    void namesAreProgramTexts();
};

void TstManual::menuPathsAreMenuItems_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kManuals)); ++i)
        QTest::newRow(kManuals[i].file) << i;
}

void TstManual::menuPathsAreMenuItems()
{
    QFETCH(int, index);
    const QStringList items = menuItemsNamed(kManuals[index]);
    if (QTest::currentTestFailed())
        return;
    // The manual leads through the menus at all.
    QVERIFY2(items.size() >= 3, qPrintable(items.join(QLatin1Char(' '))));
}

void TstManual::sameMenuItemsInEveryLanguage()
{
    const QStringList english = menuItemsNamed(kManuals[1]);
    for (const Manual &m : kManuals) {
        const QStringList items = menuItemsNamed(m);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(items, english);
    }
}

void TstManual::namesAreProgramTexts_data()
{
    menuPathsAreMenuItems_data();
}

void TstManual::namesAreProgramTexts()
{
    QFETCH(int, index);
    const Manual &manual = kManuals[index];
    const QSet<QString> texts = languageTexts(QLatin1String(manual.languageFile));
    QVERIFY(!texts.isEmpty());
    const QStringList names = boldNames(manualText(QLatin1String(manual.file)));
    QVERIFY(!names.isEmpty());
    QStringList unknown;
    for (const QString &name : names)
        if (!isMenuPath(name) && !texts.contains(name))
            unknown << name;
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("%1 names texts the program does not show: %2")
                                               .arg(QLatin1String(manual.file), unknown.join(QStringLiteral(" | ")))));
}

QTEST_MAIN(TstManual)
#include "tst_manual.moc"
