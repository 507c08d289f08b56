/*
 * Keeps an INI document in memory as an ordered list of sections, each an ordered list of lines,
 * so that toText writes back every comment and blank line where it stood. fromText parses text
 * into that list (load reads the file first), and toText joins it again with the newline style
 * found when reading; save hands that text to writeFileAtomically. Lookups go through findSection
 * and findLine, which compare names without regard to case and return the first match. The static
 * helpers build a fresh document on each call, so each write reads the file, changes one key and
 * saves the whole file.
 */
#include "common/inifile.h"

#include "common/fileutil.h"

#include <QFile>
#include <QFileInfo>

namespace mirvale {

IniFile::IniFile(const QString &path) : m_path(path) {}

bool IniFile::fileExists() const
{
    return !m_path.isEmpty() && QFileInfo::exists(m_path);
}

bool IniFile::load()
{
    // Cleared before opening, so a failed load leaves an empty document rather than the previous
    // one.
    m_sections.clear();
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    fromText(QString::fromUtf8(file.readAll()));
    return true;
}

void IniFile::fromText(const QString &input)
{
    m_sections.clear();
    QString text = input;
    // Byte-order marks before the first line (a file saved by several editors may carry more
    // than one); left in, a saved copy that loses one would read its first line differently.
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // CRLF when any line ends in it or when the text has no newline at all, otherwise LF:
    // "a=1\nb=2\n" keeps LF, while "a=1" is saved with CRLF.
    m_newline = text.contains(QLatin1String("\r\n")) || !text.contains(QLatin1Char('\n')) ? QStringLiteral("\r\n")
                                                                                          : QStringLiteral("\n");
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The nameless first section holds the lines before any header; toText writes no header for
    // it, and findSection never matches it.
    m_sections.push_back(Section{});
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // After a final newline, split yields an empty last element; dropping it stops every save
        // from adding a blank line, e.g. "a=1\n" gives one line.
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the final newline
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            // The name is trimmed inside the brackets, so "[ Main ]" is saved as "[Main]"; a
            // repeated header becomes a second section that findSection never reaches.
            m_sections.push_back(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines without '=', lines starting with '=' (an empty key) and ; or # comments are kept
        // raw with an empty key, so lookups skip them.
        if (eq <= 0 || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'))) {
            m_sections.back().lines.push_back(Line{QString(), QString(), line});
            continue;
        }
        // The key is trimmed, but the value keeps everything after the first '=': "a = 1" gives
        // value " 1" and is saved as "a= 1".
        m_sections.back().lines.push_back(Line{line.left(eq).trimmed(), line.mid(eq + 1), QString()});
    }
}

QString IniFile::toText() const
{
    QString out;
    for (const Section &section : m_sections) {
        if (!section.name.isEmpty())
            out += QLatin1Char('[') + section.name + QLatin1Char(']') + m_newline;
        for (const Line &line : section.lines) {
            if (line.key.isEmpty())
                out += line.raw + m_newline;
            else
                out += line.key + QLatin1Char('=') + line.value + m_newline;
        }
    }
    return out;
}

bool IniFile::save(QString *error) const
{
    return writeFileAtomically(m_path, toText().toUtf8(), error);
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &section : m_sections)
        if (!section.name.isEmpty() && section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    // Reuses the const search; the cast is valid because this object is not const.
    return const_cast<Section *>(static_cast<const IniFile *>(this)->findSection(name));
}

const IniFile::Line *IniFile::findLine(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    for (const Line &line : s->lines)
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0)
            return &line;
    return nullptr;
}

bool IniFile::hasSection(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return findLine(section, key) != nullptr;
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Line *line = findLine(section, key);
    return line ? line->value : defaultValue;
}

bool IniFile::parseInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

int IniFile::intValue(const QString &section, const QString &key, int defaultValue) const
{
    int v = defaultValue;
    const Line *line = findLine(section, key);
    // parseInt trims and reads base 10, so "12 " gives 12, while "0x10", "abc" or a number outside
    // int's range give the default.
    if (line && parseInt(line->value, &v))
        return v;
    return defaultValue;
}

bool IniFile::boolValue(const QString &section, const QString &key, bool defaultValue) const
{
    const Line *line = findLine(section, key);
    if (!line)
        return defaultValue;
    int v = 0;
    // A number decides first ("2" is true, "0" false), then true or false in any case; anything
    // else, such as "yes", gives the default.
    if (parseInt(line->value, &v))
        return v != 0;
    const QString t = line->value.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        // A missing section is appended after every existing line of the document.
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    for (Line &line : s->lines) {
        // Only the first match changes; the stored key keeps its original case, and a later
        // duplicate keeps its old value.
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0) {
            line.value = value;
            return;
        }
    }
    // Insert after the last key of the section, before trailing blank lines.
    auto pos = s->lines.end();
    // Steps back over trailing blank lines only (a comment stops it), so a section ending "a=1",
    // "" becomes "a=1", "b=2", "" and stays separated from the next header.
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() && std::prev(pos)->raw.trimmed().isEmpty())
        --pos;
    s->lines.insert(pos, Line{key, value, QString()});
}

void IniFile::setInt(const QString &section, const QString &key, int value)
{
    setValue(section, key, QString::number(value));
}

void IniFile::setBool(const QString &section, const QString &key, bool value)
{
    setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
        if (!it->key.isEmpty() && it->key.compare(key, Qt::CaseInsensitive) == 0) {
            // Only the first match is erased; returning at once matters because the iterator is
            // invalid after erase.
            s->lines.erase(it);
            return;
        }
    }
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &section : m_sections)
        if (!section.name.isEmpty())
            names << section.name;
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section))
        for (const Line &line : s->lines)
            if (!line.key.isEmpty())
                names << line.key;
    return names;
}

QString IniFile::read(const QString &path, const QString &section, const QString &key, const QString &defaultValue)
{
    IniFile ini(path);
    // The result of load is ignored: a missing or unreadable file reads as empty, which gives the
    // default.
    ini.load();
    return ini.value(section, key, defaultValue);
}

int IniFile::readInt(const QString &path, const QString &section, const QString &key, int defaultValue)
{
    IniFile ini(path);
    ini.load();
    return ini.intValue(section, key, defaultValue);
}

bool IniFile::readBool(const QString &path, const QString &section, const QString &key, bool defaultValue)
{
    IniFile ini(path);
    ini.load();
    return ini.boolValue(section, key, defaultValue);
}

bool IniFile::write(const QString &path, const QString &section, const QString &key, const QString &value)
{
    IniFile ini(path);
    // When load fails the document starts empty, so save writes a file that holds only this key.
    ini.load();
    ini.setValue(section, key, value);
    return ini.save();
}

bool IniFile::writeInt(const QString &path, const QString &section, const QString &key, int value)
{
    return write(path, section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &path, const QString &section, const QString &key, bool value)
{
    return write(path, section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace mirvale
