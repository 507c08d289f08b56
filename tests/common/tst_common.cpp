/*
 * Tests the shared helpers: CRC sums over whole and split input, and the INI reader with its
 * writer that edits files in place. It also covers the rotating log file picker, day-count
 * conversion with half-even rounding to the millisecond, and repair of out-of-range date fields.
 * The rest are date pattern formatting, the program directory lookup, serial port names and the
 * stored date-time text. Data-driven slots take their rows from the matching _data function. The
 * directory tests set MIRVALE_HOME and XDG_DATA_HOME and unset them again before returning.
 */
#include "common/crc.h"
#include "common/datetimes.h"
#include "common/inifile.h"
#include "common/programdir.h"
#include "common/rotatinglog.h"
#include "common/serialports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

class TstCommon : public QObject
{
    Q_OBJECT

private slots:
    void crcCheckValues();
    void crcIncremental();

    void iniCaseInsensitive();
    void iniWriterKeepsOtherKeys();
    void iniNumbers_data();
    void iniNumbers();
    void iniUtf8AndMissingFile();

    void rotatingLog();

    void dayCounts_data();
    void dayCounts();
    void roundHalfEven_data();
    void roundHalfEven();
    void dayCountMilliseconds_data();
    void dayCountMilliseconds();
    void madeValid_data();
    void madeValid();
    void datePatterns_data();
    void datePatterns();
    void dateFormatIndex();
    void storedDateTimes_data();
    void storedDateTimes();

    void programDirResolution();
    void installedProgramUsesUserDirectory();
    void portSetting();
};

void TstCommon::crcCheckValues()
{
    QCOMPARE(crc8Maxim(QByteArray("123456789")), quint8(0xA1));
    QCOMPARE(crcCcitt(QByteArray("123456789")), quint16(0x29B1));
    QCOMPARE(crc8Maxim(QByteArray()), quint8(0));
    QCOMPARE(crcCcitt(QByteArray()), quint16(0xFFFF));
}

// The first part's CRC is passed as the starting value for the second part, and the result must
// equal the CRC of the whole nine digits. This means a checksum can be built up piece by piece as
// bytes arrive.
void TstCommon::crcIncremental()
{
    const QByteArray a("12345"), b("6789");
    QCOMPARE(crc8Maxim(b.constData(), b.size(), crc8Maxim(a)), quint8(0xA1));
    QCOMPARE(crcCcitt(b.constData(), b.size(), crcCcitt(a)), quint16(0x29B1));
}

// Section and key names match regardless of case. A second header that differs from the first only
// in case must not hide the first section's key, and a missing section returns the given default.
void TstCommon::iniCaseInsensitive()
{
    IniFile ini;
    ini.fromText(QStringLiteral("[Ver_Def]\r\nSysWarn=Warning\r\n[ver_def]\r\nother=1\r\n"));
    QCOMPARE(ini.value(QStringLiteral("VER_DEF"), QStringLiteral("syswarn")), QStringLiteral("Warning"));
    QVERIFY(ini.contains(QStringLiteral("ver_def"), QStringLiteral("SYSWARN")));
    QVERIFY(!ini.contains(QStringLiteral("ver_def"), QStringLiteral("missing")));
    QCOMPARE(ini.value(QStringLiteral("nope"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
}

// The file starts in another program's layout, with CRLF endings, a leading comment and a key the
// writer does not know. An existing key is updated in place with its original spelling, since
// close_flag stays lower case. A new key goes at the end of its section, before the blank line,
// and a new section is appended at the end of the file. Everything else is kept byte for byte, and
// writeBool stores true as 1.
void TstCommon::iniWriterKeepsOtherKeys()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dev.ini"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("; written by the other program\r\n[BDT]\r\nclose_flag=0\r\nforeign=keep me\r\n\r\n[Other]\r\nA=1\r\n");
    }
    QVERIFY(IniFile::writeBool(path, QStringLiteral("bdt"), QStringLiteral("CLOSE_FLAG"), true));
    QVERIFY(IniFile::write(path, QStringLiteral("BDT"), QStringLiteral("newKey"), QStringLiteral("v")));
    QVERIFY(IniFile::writeInt(path, QStringLiteral("Fresh"), QStringLiteral("n"), -12));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QCOMPARE(text, QStringLiteral("; written by the other program\r\n[BDT]\r\nclose_flag=1\r\nforeign=keep me\r\n"
                                  "newKey=v\r\n\r\n[Other]\r\nA=1\r\n[Fresh]\r\nn=-12\r\n"));
}

// intValue accepts decimal text only, blanks around it allowed, and anything else such as hex,
// words or empty text yields the default. boolValue reads any non-zero number as true, zero and
// the text "false" as false, and leaves the default for text it cannot read.
void TstCommon::iniNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<bool>("asBool");
    QTest::newRow("one") << "1" << 1 << true;
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("any non-zero") << "-7" << -7 << true;
    QTest::newRow("blanks") << " 42 " << 42 << true;
    QTest::newRow("not a number") << "abc" << 99 << true; // defaults: 99, true
    QTest::newRow("hex is not decimal") << "0x10" << 99 << true;
    QTest::newRow("empty") << "" << 99 << true;
    QTest::newRow("true text") << "True" << 99 << true;
    QTest::newRow("false text") << "false" << 99 << false;
}

void TstCommon::iniNumbers()
{
    QFETCH(QString, stored);
    QFETCH(int, asInt);
    QFETCH(bool, asBool);
    IniFile ini;
    // LF line endings here, so the reader must accept them as well as CRLF.
    ini.fromText(QStringLiteral("[s]\nk=") + stored + QStringLiteral("\n"));
    QCOMPARE(ini.intValue(QStringLiteral("s"), QStringLiteral("k"), 99), asInt);
    QCOMPARE(ini.boolValue(QStringLiteral("s"), QStringLiteral("k"), true), asBool);
    QCOMPARE(ini.intValue(QStringLiteral("s"), QStringLiteral("absent"), 5), 5);
}

// A path with no file behind it reports fileExists false, and read returns the given default
// instead of failing. A non-ASCII value written and read back must come back unchanged, found
// under different letter case.
void TstCommon::iniUtf8AndMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Chinese.ini"));
    QVERIFY(!IniFile(path).fileExists());
    QCOMPARE(IniFile::read(path, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("def")),
             QStringLiteral("def"));
    QVERIFY(IniFile::write(path, QStringLiteral("Form_main"), QStringLiteral("N_exit"), QStringLiteral("退出系统")));
    QCOMPARE(IniFile::read(path, QStringLiteral("FORM_MAIN"), QStringLiteral("n_exit")), QStringLiteral("退出系统"));

    // Several byte-order marks before the first line: the first line is still the section
    // header, before and after a save.
    QFile bom(path);
    QVERIFY(bom.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(bom.write("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[BDT]\r\nSPP=1\r\n") > 0);
    bom.close();
    // readInt finds SPP only if every mark was skipped and the line read as the [BDT] header.
    QCOMPARE(IniFile::readInt(path, QStringLiteral("BDT"), QStringLiteral("SPP")), 1);
    // Writing another key rewrites the file, so the second read checks that the rewrite did not
    // turn the marks into part of the header.
    QVERIFY(IniFile::write(path, QStringLiteral("BDT"), QStringLiteral("Other"), QStringLiteral("x")));
    QCOMPARE(IniFile::readInt(path, QStringLiteral("BDT"), QStringLiteral("SPP")), 1);
}

void TstCommon::rotatingLog()
{
    QTemporaryDir dir;
    auto fileText = [&](int k) {
        QFile f(dir.filePath(QString::number(k) + QStringLiteral(".txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
    };
    // With an empty directory, each call returns the lowest unused name, 0.txt to 4.txt in turn.
    // Each file gets its own number as content so later moves can be traced.
    for (int k = 0; k < 5; ++k) {
        const QString chosen = chooseRotatingLogFile(dir.path(), QString(), QStringLiteral(".txt"), 5);
        QCOMPARE(chosen, dir.filePath(QString::number(k) + QStringLiteral(".txt")));
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(k));
    }
    // All five names are taken. The oldest content is dropped, and the rest shift down one place:
    // 0.txt now holds "1" and 3.txt holds "4". The last name, 4.txt, is handed back with its old
    // content still in it.
    const QString chosen = chooseRotatingLogFile(dir.path(), QString(), QStringLiteral(".txt"), 5);
    QCOMPARE(chosen, dir.filePath(QStringLiteral("4.txt")));
    QCOMPARE(fileText(0), QStringLiteral("1"));
    QCOMPARE(fileText(3), QStringLiteral("4"));
    QCOMPARE(fileText(4), QStringLiteral("4")); // reused: the caller truncates it
    // With prefix "tmp" and a limit of 6, none of the plain numbered files count, so the first
    // name, tmp0.txt, is free.
    QCOMPARE(chooseRotatingLogFile(dir.path(), QStringLiteral("tmp"), QStringLiteral(".txt"), 6),
             dir.filePath(QStringLiteral("tmp0.txt")));
}

// Day counts are days since midnight on 30 December 1899, with the fraction giving the time of
// day. Noon the next day is 1.5. Before the epoch the fraction runs away from zero: 06:00 on 29
// December is day -1 plus a quarter, written -1.25 and not -0.75.
void TstCommon::dayCounts_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<double>("days");
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("noon next day") << QDateTime(QDate(1899, 12, 31), QTime(12, 0)) << 1.5;
    QTest::newRow("2000") << QDateTime(QDate(2000, 1, 1), QTime(6, 0)) << 36526.25;
    QTest::newRow("before epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
}

void TstCommon::dayCounts()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(double, days);
    QCOMPARE(toDayCount(dateTime), days);
    QCOMPARE(fromDayCount(days), dateTime);
    // A time with arbitrary seconds must come back unchanged after the trip through a double.
    const QDateTime odd(QDate(2011, 3, 12), QTime(8, 5, 9));
    QCOMPARE(fromDayCount(toDayCount(odd)), odd);
}

// Exact ties go to the even neighbour on both sides of zero. Anything off a tie goes to the nearer
// integer, so 2.5001 gives 3 and -0.6 gives -1.
void TstCommon::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("3.5") << 3.5 << qint64(4);
    QTest::newRow("-2.5") << -2.5 << qint64(-2);
    QTest::newRow("-3.5") << -3.5 << qint64(-4);
    QTest::newRow("2.4999") << 2.4999 << qint64(2);
    QTest::newRow("2.5001") << 2.5001 << qint64(3);
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("-0.6") << -0.6 << qint64(-1);
}

void TstCommon::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(mirvale::roundHalfEven(value), rounded);
}

void TstCommon::dayCountMilliseconds_data()
{
    // 2^-11 days is exactly 42187.5 ms: the half-millisecond boundary without floating-point noise.
    const double halfOdd = 1.0 / 2048;  // 42187.5 ms: 42187 is odd, rounds up
    const double halfEven = 3.0 / 2048; // 126562.5 ms: 126562 is even, rounds down
    // Rows give a day count, the milliseconds dayCountMs must return, and the civil breakdown of
    // those milliseconds. Steps of 1e-15 days around the tie are used near zero. Near 45000 a
    // double cannot hold a step that small, so 1e-11 days is used there instead.
    QTest::addColumn<double>("days");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("civil");
    QTest::newRow("epoch") << 0.0 << qint64(0) << QStringLiteral("1899-12-30 00:00:00.000");
    QTest::newRow("x.5 ms, odd below") << halfOdd << qint64(42188) << QStringLiteral("1899-12-30 00:00:42.188");
    QTest::newRow("just below x.5, odd") << halfOdd - 1e-15 << qint64(42187)
                                         << QStringLiteral("1899-12-30 00:00:42.187");
    QTest::newRow("just above x.5, odd") << halfOdd + 1e-15 << qint64(42188)
                                         << QStringLiteral("1899-12-30 00:00:42.188");
    QTest::newRow("x.5 ms, even below") << halfEven << qint64(126562) << QStringLiteral("1899-12-30 00:02:06.562");
    QTest::newRow("just below x.5, even") << halfEven - 1e-15 << qint64(126562)
                                          << QStringLiteral("1899-12-30 00:02:06.562");
    QTest::newRow("just above x.5, even") << halfEven + 1e-15 << qint64(126563)
                                          << QStringLiteral("1899-12-30 00:02:06.563");
    // 45000 days after the epoch is 15 March 2023. Its whole days are scaled by kMsPerDay and the
    // same 42187.5 ms tie is added.
    QTest::newRow("x.5 ms in 2023") << 45000 + halfOdd << qint64(45000) * kMsPerDay + 42188
                                    << QStringLiteral("2023-03-15 00:00:42.188");
    QTest::newRow("just below x.5 in 2023") << 45000 + halfOdd - 1e-11 << qint64(45000) * kMsPerDay + 42187
                                            << QStringLiteral("2023-03-15 00:00:42.187");
    QTest::newRow("just above x.5 in 2023") << 45000 + halfOdd + 1e-11 << qint64(45000) * kMsPerDay + 42188
                                            << QStringLiteral("2023-03-15 00:00:42.188");
    QTest::newRow("day after epoch, noon") << 1.5 << qint64(129600000) << QStringLiteral("1899-12-31 12:00:00.000");
    // The millisecond value is the plain signed distance from the epoch. So -1.25 days, that is
    // day -1 at 06:00, is -18 hours or -64800000 ms, which the breakdown reads as 06:00 on 29
    // December.
    QTest::newRow("before epoch") << -1.25 << qint64(-64800000) << QStringLiteral("1899-12-29 06:00:00.000");
    QTest::newRow("unix epoch") << double(kUnixEpochDayCount) << kUnixEpochDayCount * kMsPerDay
                                << QStringLiteral("1970-01-01 00:00:00.000");
    // 36585.75 is 18:00 on the leap day of 2000, and 42064 falls right after the February of 2015,
    // which is not a leap year.
    QTest::newRow("leap day") << 36585.75 << qint64(36585) * kMsPerDay + 64800000
                              << QStringLiteral("2000-02-29 18:00:00.000");
    QTest::newRow("after 28 February") << 42064.0 << qint64(42064) * kMsPerDay
                                       << QStringLiteral("2015-03-01 00:00:00.000");
}

void TstCommon::dayCountMilliseconds()
{
    QFETCH(double, days);
    QFETCH(qint64, ms);
    QFETCH(QString, civil);
    QCOMPARE(dayCountMs(days), ms);
    // civilDateTime splits milliseconds into fields by itself. The fields are formatted with zero
    // padding so they can be compared with the row's text.
    const CivilDateTime c = civilDateTime(ms);
    QCOMPARE(QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
                 .arg(c.year, 4, 10, QLatin1Char('0'))
                 .arg(c.month, 2, 10, QLatin1Char('0'))
                 .arg(c.day, 2, 10, QLatin1Char('0'))
                 .arg(c.hour, 2, 10, QLatin1Char('0'))
                 .arg(c.minute, 2, 10, QLatin1Char('0'))
                 .arg(c.second, 2, 10, QLatin1Char('0'))
                 .arg(c.millisecond, 3, 10, QLatin1Char('0')),
             civil);
    // The QDateTime reading rounds the same way.
    QCOMPARE(fromDayCount(days), QDateTime::fromString(civil, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    // The inverse conversion from milliseconds is checked only for rows at or after the epoch.
    if (days >= 0)
        QCOMPARE(dayCountMs(dayCountFromMs(static_cast<double>(ms))), ms);
}

void TstCommon::madeValid_data()
{
    // Rows give raw year, month, day, hour, minute and second, the repaired value, and whether
    // madeValid fell back. Fields out of range are clamped one by one: year to 1..4095, month to
    // 1..12 and day to 1..31. Hour 24 with minute and second 60 gives 00:00:00 of the same day. A
    // clamped date that still does not exist, such as 31 April, becomes 1 January 2000, keeps its
    // time and sets the flag.
    QTest::addColumn<QList<int>>("raw");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<bool>("fallback");
    auto dt = [](int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); };
    QTest::newRow("valid") << QList<int>{2011, 3, 12, 8, 5, 9} << dt(2011, 3, 12, 8, 5, 9) << false;
    QTest::newRow("year 0") << QList<int>{0, 5, 6, 1, 2, 3} << dt(1, 5, 6, 1, 2, 3) << false;
    QTest::newRow("year 5000") << QList<int>{5000, 5, 6, 1, 2, 3} << dt(4095, 5, 6, 1, 2, 3) << false;
    QTest::newRow("month/day 0") << QList<int>{2012, 0, 0, 1, 2, 3} << dt(2012, 1, 1, 1, 2, 3) << false;
    QTest::newRow("month/day high") << QList<int>{2012, 13, 32, 1, 2, 3} << dt(2012, 12, 31, 1, 2, 3) << false;
    QTest::newRow("hour 24") << QList<int>{2012, 4, 5, 24, 60, 60} << dt(2012, 4, 5, 0, 0, 0) << false;
    QTest::newRow("31 April") << QList<int>{2012, 4, 31, 10, 11, 12} << dt(2000, 1, 1, 10, 11, 12) << true;
    QTest::newRow("30 February") << QList<int>{2012, 2, 30, 10, 11, 12} << dt(2000, 1, 1, 10, 11, 12) << true;
    QTest::newRow("29 February leap") << QList<int>{2012, 2, 29, 0, 0, 0} << dt(2012, 2, 29, 0, 0, 0) << false;
}

void TstCommon::madeValid()
{
    QFETCH(QList<int>, raw);
    QFETCH(QDateTime, expected);
    QFETCH(bool, fallback);
    // The flag starts opposite to the expected answer, so the row only passes if madeValid writes
    // it in every case, false included.
    bool fell = !fallback;
    const RawDateTime r{raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]};
    QCOMPARE(mirvale::madeValid(r, &fell), expected);
    QCOMPARE(fell, fallback);
}

void TstCommon::datePatterns_data()
{
    // Patterns use slash and colon as separators, and formatDateTime puts the given date separator
    // '-' and time separator '.' in their place. In the time part, upper-case MM and SS mean
    // minutes and seconds, so HH:MM:SS formats like hh:mm:ss while MM in the date part stays the
    // month. zzz pads milliseconds, giving 007, and a pattern with no separators is left as it is.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("display 0") << "yyyy/MM/dd"
                               << "2011-03-12";
    QTest::newRow("display 1") << "MM/dd/yyyy"
                               << "03-12-2011";
    QTest::newRow("display 2") << "dd/MM/yyyy"
                               << "12-03-2011";
    QTest::newRow("time") << "hh:mm:ss"
                          << "08.05.09";
    QTest::newRow("upper time") << "HH:MM:SS"
                                << "08.05.09";
    QTest::newRow("date and time") << "yyyy/MM/dd   HH:MM:SS"
                                   << "2011-03-12   08.05.09";
    QTest::newRow("month-day") << "dd/MM"
                               << "12-03";
    QTest::newRow("millis") << "hh:mm:ss.zzz"
                            << "08.05.09.007";
    QTest::newRow("compact") << "yyyyMMdd"
                             << "20110312";
}

void TstCommon::datePatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    const QDateTime dt(QDate(2011, 3, 12), QTime(8, 5, 9, 7));
    QCOMPARE(formatDateTime(dt, pattern, QLatin1Char('-'), QLatin1Char('.')), expected);
}

// applyIndex sets the display, print and month-day patterns together from one numbered choice. An
// index out of range, such as 7, returns false and keeps the previous choice, so index stays 2.
void TstCommon::dateFormatIndex()
{
    DateFormats f;
    QVERIFY(f.applyIndex(2));
    QCOMPARE(f.display, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(f.print, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(f.monthDay, QStringLiteral("dd/MM"));
    QVERIFY(!f.applyIndex(7));
    QCOMPARE(f.index, 2);
    QVERIFY(f.applyIndex(1));
    QCOMPARE(f.monthDay, QStringLiteral("MM/dd"));
}

// The root comes from the install directory when nothing else is given, MIRVALE_HOME overrides
// that, and --home overrides both. The trailing slash of /tmp/h/ is dropped, and the database and
// para.ini lie at fixed paths below the root. withoutHomeOption removes the option together with
// its value and keeps the other arguments in order.
void TstCommon::programDirResolution()
{
    qunsetenv("MIRVALE_HOME");
    QCOMPARE(ProgramDir::resolve({QStringLiteral("mirvale")}, QStringLiteral("/opt/m")).root(),
             QStringLiteral("/opt/m"));
    qputenv("MIRVALE_HOME", "/srv/env");
    QCOMPARE(ProgramDir::resolve({QStringLiteral("mirvale")}, QStringLiteral("/opt/m")).root(),
             QStringLiteral("/srv/env"));
    const QStringList args{QStringLiteral("mirvale"), QStringLiteral("--home"), QStringLiteral("/tmp/h/"),
                           QStringLiteral("init")};
    const ProgramDir dir = ProgramDir::resolve(args, QStringLiteral("/opt/m"));
    // dir already holds its paths, so unsetting the variable here does not change the checks
    // below, and later slots start without it.
    qunsetenv("MIRVALE_HOME");
    QCOMPARE(dir.root(), QStringLiteral("/tmp/h"));
    QCOMPARE(dir.database(), QStringLiteral("/tmp/h/ECGData/Info.abs"));
    QCOMPARE(dir.paraIni(), QStringLiteral("/tmp/h/lan/para.ini"));
    QCOMPARE(ProgramDir::withoutHomeOption(args), (QStringList{QStringLiteral("mirvale"), QStringLiteral("init")}));
}

void TstCommon::installedProgramUsesUserDirectory()
{
    // A fake installation dated ten days back: a mirvale.installed marker, an executable, two
    // language files and a manual. With the marker present and no MIRVALE_HOME, resolve picks a
    // mirvale directory under XDG_DATA_HOME. It copies the files there, keeps the execute
    // permission and leaves the marker out.
    QTemporaryDir tmp;
    const QString install = tmp.filePath(QStringLiteral("usr/lib/mirvale"));
    QVERIFY(QDir().mkpath(install + QStringLiteral("/lan")));
    // Writes a file and stamps it with the given modification time, so installed files can be made
    // older or newer than their copies.
    const auto put = [](const QString &path, const QByteArray &bytes, const QDateTime &time) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // The write must reach the file first: flushing it later would stamp the file with now.
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    const QDateTime built = QDateTime::currentDateTime().addDays(-10);
    put(install + QStringLiteral("/mirvale.installed"), "", built);
    put(install + QStringLiteral("/testmirvale"), "#!/bin/sh\n", built);
    QFile::setPermissions(install + QStringLiteral("/testmirvale"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    put(install + QStringLiteral("/lan/English.ini"), "[Ver_def]\nstOk=OK\n", built);
    put(install + QStringLiteral("/lan/para.ini"), "[parameter]\nlan=2\n", built);
    put(install + QStringLiteral("/lan/Mirvale_Manual_EN.pdf"), "%PDF", built);
    qunsetenv("MIRVALE_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data"))));

    ProgramDir dir = ProgramDir::resolve({QStringLiteral("mirvale")}, install);
    QCOMPARE(dir.root(), tmp.filePath(QStringLiteral("data/mirvale")));
    for (const char *name : {"testmirvale", "lan/English.ini", "lan/para.ini", "lan/Mirvale_Manual_EN.pdf"})
        QVERIFY2(QFileInfo::exists(dir.path(QLatin1String(name))), name);
    QVERIFY(QFileInfo(dir.path(QStringLiteral("testmirvale"))).isExecutable());
    QVERIFY(!QFileInfo::exists(dir.path(QStringLiteral("mirvale.installed"))));

    // The user's choices and the program's own changes stay; a newer installation replaces the
    // language files but never the settings.
    put(dir.paraIni(), "[parameter]\nlan=1\n", QDateTime::currentDateTime());
    put(dir.lanFile(QStringLiteral("English.ini")), "[Ver_def]\nstOk=Fine\n", QDateTime::currentDateTime());
    // The copies were just edited, so they are newer than the installed files, and the user's
    // English.ini stays.
    dir = ProgramDir::resolve({QStringLiteral("mirvale")}, install);
    const auto text = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QCOMPARE(text(dir.lanFile(QStringLiteral("English.ini"))), QByteArray("[Ver_def]\nstOk=Fine\n"));
    // Installed files stamped a minute ahead are newer than the copies. English.ini is replaced,
    // but para.ini keeps the user's lan=1.
    put(install + QStringLiteral("/lan/English.ini"), "[Ver_def]\nstOk=OK 2\n", QDateTime::currentDateTime().addSecs(60));
    put(install + QStringLiteral("/lan/para.ini"), "[parameter]\nlan=3\n", QDateTime::currentDateTime().addSecs(60));
    dir = ProgramDir::resolve({QStringLiteral("mirvale")}, install);
    QCOMPARE(text(dir.lanFile(QStringLiteral("English.ini"))), QByteArray("[Ver_def]\nstOk=OK 2\n"));
    QCOMPARE(text(dir.paraIni()), QByteArray("[parameter]\nlan=1\n"));

    // --home still wins over the installed layout.
    QCOMPARE(ProgramDir::resolve({QStringLiteral("mirvale"), QStringLiteral("--home"), tmp.path()}, install).root(),
             tmp.path());
    // Cleared so the path into the temporary directory does not reach later slots.
    qunsetenv("XDG_DATA_HOME");
}

// A bare number becomes a COM port name, a device path passes through, and 0 means no port, giving
// an empty string. The list of available ports must come back sorted, which holds trivially when
// it is empty.
void TstCommon::portSetting()
{
    QCOMPARE(portFromSetting(QStringLiteral("3")), QStringLiteral("COM3"));
    QCOMPARE(portFromSetting(QStringLiteral("/dev/rfcomm0")), QStringLiteral("/dev/rfcomm0"));
    QCOMPARE(portFromSetting(QStringLiteral("0")), QString());
    const QStringList ports = availableSerialPorts();
    QVERIFY(std::is_sorted(ports.begin(), ports.end()));
}

// Generates main, which runs the private slots in the order the class declares them, including the
// two defined below.
QTEST_GUILESS_MAIN(TstCommon)
void TstCommon::storedDateTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: not a date-time
    const QDateTime t(QDate(2024, 2, 29), QTime(23, 59, 58));
    QTest::newRow("stored form") << "2024-02-29 23:59:58" << t;
    QTest::newRow("ISO form") << "2024-02-29T23:59:58" << t;
    QTest::newRow("no such day") << "2023-02-29 10:00:00" << QDateTime();
    QTest::newRow("letters") << "2024-0x-28 10:00:00" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("midnight") << "1999-12-31 00:00:00" << QDateTime(QDate(1999, 12, 31), QTime(0, 0));
}

// For invalid rows only validity is compared. A valid result must be in local time and survive a
// round trip through toDbText.
void TstCommon::storedDateTimes()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime read = fromDbText(text);
    QCOMPARE(read.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(read, expected);
        QCOMPARE(read.timeSpec(), Qt::LocalTime);
        QCOMPARE(fromDbText(toDbText(read)), read);
    }
}

#include "tst_common.moc"
