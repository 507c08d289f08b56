// The INI reader behind the language files, para.ini, the link files and the update feed: any
// text is read, every key can be looked up, and what is saved reads back to the same values.

#include "common/inifile.h"
#include "fuzzinput.h"

using namespace mirvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    IniFile ini;
    ini.fromText(QString::fromUtf8(fuzzing::whole(data, size)));
    const QStringList sections = ini.sections();
    for (const QString &section : sections) {
        FUZZ_CHECK(ini.hasSection(section));
        for (const QString &key : ini.keys(section)) {
            FUZZ_CHECK(ini.contains(section, key));
            (void)ini.intValue(section, key, 7);
            (void)ini.boolValue(section, key);
        }
    }
    // A key set and read back, as the link files and settings do.
    ini.setValue(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("value"));
    FUZZ_CHECK(ini.value(QStringLiteral("fuzz"), QStringLiteral("KEY")) == QLatin1String("value"));
    // A CR at the end of a value is read as part of the line end once the file is written
    // with CR LF, so values are compared without trailing CRs.
    auto withoutCr = [](QString v) {
        while (v.endsWith(QLatin1Char('\r')))
            v.chop(1);
        return v;
    };
    // Saved and loaded as save() and load() do it: UTF-8 bytes.
    const QByteArray saved = ini.toText().toUtf8();
    IniFile again;
    again.fromText(QString::fromUtf8(saved));
    for (const QString &section : ini.sections())
        for (const QString &key : ini.keys(section))
            FUZZ_CHECK(withoutCr(again.value(section, key)) == withoutCr(ini.value(section, key)));
    int number = 0;
    (void)IniFile::parseInt(QString::fromLatin1(fuzzing::whole(data, size < 40 ? size : 40)), &number);
    return 0;
}
