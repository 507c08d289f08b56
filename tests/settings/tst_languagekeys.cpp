// The shipped language files hold every key that the program reads, all three the same set.
#include "common/fileutil.h"
#include "common/inifile.h"
#include "records/appcontext.h"
#include "settings/languagepack.h"
#include "shell/ui/tform_main.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

namespace {

// The first entry is the reference set: filesHoldTheSameKeys compares every other file against it,
// so its position matters while the order of the rest does not.
const QStringList kFiles{QStringLiteral("Chinese.ini"), QStringLiteral("English.ini"), QStringLiteral("Tw.ini")};

QString lanFile(const QString &name)
{
    // MIRVALE_LAN_DIR must expand to a string literal, since it is joined with "/" by literal
    // concatenation at compile time.
    return QStringLiteral(MIRVALE_LAN_DIR "/") + name;
}

// "section/key" in lower case, the way the files compare them.
QSet<QString> keysOf(const QString &path)
{
    // Whether load() succeeds is checked separately in filesHoldTheSameKeys; here only the
    // resulting key set is used.
    IniFile ini(path);
    ini.load();
    QSet<QString> keys;
    for (const QString &section : ini.sections())
        for (const QString &key : ini.keys(section))
            keys.insert((section + QLatin1Char('/') + key).toLower());
    return keys;
}

// Keys named literally in the sources: text("key") (program-wide section Ver_def) and
// text("Section", "key").
QSet<QString> keysReadBySources()
{
    // oneArg allows only spaces and a closing parenthesis after the first literal, so a call with
    // two or more arguments never matches it; twoArgs needs no closing parenthesis, so a
    // three-argument call such as text("Form_main", "event_title", "Type") still yields
    // form_main/event_title. Only QStringLiteral arguments without embedded quotes are seen; calls
    // passing variables are not.
    static const QRegularExpression oneArg(QStringLiteral("\\btext\\(\\s*QStringLiteral\\(\"([^\"]+)\"\\)\\s*\\)"));
    static const QRegularExpression twoArgs(
        QStringLiteral("\\btext\\(\\s*QStringLiteral\\(\"([^\"]+)\"\\)\\s*,\\s*QStringLiteral\\(\"([^\"]+)\"\\)"));
    QSet<QString> keys;
    // Scans every .cpp and .h under MIRVALE_SRC_DIR recursively; only literal keys are found, and
    // keys formed as a prefix plus a number are checked by numberedKeysExist instead.
    QDirIterator it(QStringLiteral(MIRVALE_SRC_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A source file that cannot be opened is skipped without failing the scan.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = oneArg.globalMatch(text); m.hasNext();)
            keys.insert((QStringLiteral("Ver_def/") + m.next().captured(1)).toLower());
        for (auto m = twoArgs.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            keys.insert((match.captured(1) + QLatin1Char('/') + match.captured(2)).toLower());
        }
    }
    return keys;
}

} // namespace

// QTest runs each private slot as a test; a slot ending in _data fills the row table for the slot
// of the same name, which reads the row with QFETCH.
class TstLanguageKeys : public QObject
{
    Q_OBJECT

private slots:
    void filesHoldTheSameKeys();
    void keysNamedInSourcesExist_data();
    void keysNamedInSourcesExist();
    void numberedKeysExist_data();
    void numberedKeysExist();
    void mainWindowFindsAllItsKeys_data();
    void mainWindowFindsAllItsKeys();
};

void TstLanguageKeys::filesHoldTheSameKeys()
{
    const QSet<QString> chinese = keysOf(lanFile(kFiles[0]));
    // Two empty sets are equal, so without this lower bound a reference file that failed to load
    // or was truncated would pass the comparisons below.
    QVERIFY(chinese.size() > 400);
    for (const QString &name : kFiles.mid(1)) {
        const QSet<QString> other = keysOf(lanFile(name));
        // Both differences are checked so the failure message names lacking keys and extra keys
        // separately.
        QVERIFY2((chinese - other).isEmpty(),
                 qPrintable(name + QStringLiteral(" lacks ") +
                            QStringList((chinese - other).values()).join(QLatin1Char(' '))));
        QVERIFY2((other - chinese).isEmpty(),
                 qPrintable(name + QStringLiteral(" has extra ") +
                            QStringList((other - chinese).values()).join(QLatin1Char(' '))));
    }
    for (const QString &name : kFiles) {
        IniFile ini(lanFile(name));
        QVERIFY(ini.load());
        QVERIFY(ini.contains(QStringLiteral("parameter"), QStringLiteral("FormatDate")));
        // index starts outside 0..2, so the range check fails unless parseInt actually stored a
        // value.
        int index = -1;
        QVERIFY(IniFile::parseInt(ini.value(QStringLiteral("parameter"), QStringLiteral("FormatDateI")), &index));
        QVERIFY(index >= 0 && index <= 2);
    }
}

void TstLanguageKeys::keysNamedInSourcesExist_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &name : kFiles)
        QTest::newRow(qPrintable(name)) << name;
}

void TstLanguageKeys::keysNamedInSourcesExist()
{
    QFETCH(QString, file);
    // The scan must at least find ver_def/exitwarn; this guards against a wrong source directory
    // or a broken pattern producing an empty set that would pass trivially.
    const QSet<QString> read = keysReadBySources();
    QVERIFY(read.contains(QStringLiteral("ver_def/exitwarn")));
    // Only keys the sources read but the file lacks fail here; keys present only in the file are
    // allowed.
    const QSet<QString> missing = read - keysOf(lanFile(file));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringList(missing.values()).join(QLatin1Char(' '))));
}

void TstLanguageKeys::numberedKeysExist_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // Each row is a prefix and an inclusive range; "results" demands Vpc_Type_30sAll0 through
    // Vpc_Type_30sAll16, 17 keys, in each of the three files.
    QTest::newRow("type D modes") << "Ver_def/CZLMode" << 1 << 5;
    QTest::newRow("type B modes") << "Ver_def/CZLModeB" << 1 << 5;
    QTest::newRow("filters") << "Ver_def/filterName" << 0 << 1;
    QTest::newRow("results") << "Ver_def/Vpc_Type_30sAll" << 0 << 16;
    QTest::newRow("arrhythmias") << "Ver_def/Vpc_Type_LXall" << 0 << 20;
    QTest::newRow("record list columns") << "Form_main/RLView_JL" << 1 << 11;
    QTest::newRow("SpO2 rules") << "Ver_def/lblSE" << 1 << 3;
    QTest::newRow("pulse rules") << "Ver_def/lblPE" << 1 << 3;
}

void TstLanguageKeys::numberedKeysExist()
{
    QFETCH(QString, prefix);
    QFETCH(int, first);
    QFETCH(int, last);
    for (const QString &name : kFiles) {
        const QSet<QString> keys = keysOf(lanFile(name));
        for (int n = first; n <= last; ++n)
            QVERIFY2(keys.contains((prefix + QString::number(n)).toLower()),
                     qPrintable(name + QLatin1Char(' ') + prefix + QString::number(n)));
    }
}

void TstLanguageKeys::mainWindowFindsAllItsKeys_data()
{
    QTest::addColumn<int>("language");
    // The number is written to para.ini as lan; textsOfChosenFile shows 1 selecting Chinese.ini
    // and 3 selecting Tw.ini.
    QTest::newRow("Chinese") << 1;
    QTest::newRow("English") << 2;
    QTest::newRow("traditional") << 3;
}

void TstLanguageKeys::mainWindowFindsAllItsKeys()
{
    QFETCH(int, language);
    // A fresh temporary program directory per row keeps copied files and the written choice from
    // leaking into other rows.
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.lan()));
    for (const QString &name : kFiles)
        QVERIFY(QFile::copy(lanFile(name), dir.lanFile(name)));
    QVERIFY(IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), language));
    QStringList missing;
    // The lambda holds a reference to missing, so the observer must be cleared before missing goes
    // out of scope.
    LanguagePack::setMissingKeyObserver(
        [&](const QString &s, const QString &k) { missing << s + QLatin1Char('/') + k; });
    {
        AppContext ctx(dir);
        QVERIFY(ctx.lang.load(dir));
        TForm_Main window(ctx);
        window.applyLanguage();
        QVERIFY(window.windowTitle().endsWith(QStringLiteral(" ( V5.6.0.0 )")));
    }
    LanguagePack::setMissingKeyObserver(nullptr);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

QTEST_MAIN(TstLanguageKeys)
#include "tst_languagekeys.moc"
