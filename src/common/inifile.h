#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace mirvale {

// An INI file as the program's settings and link files need it: sections and keys compare
// without regard to case, saving rewrites only the keys that were set and keeps every other
// line of the file, texts are UTF-8. Integers are decimal; a value that is not a number reads
// as the default. Booleans are written as 1/0 and read as true for any non-zero number.
class IniFile
{
public:
    explicit IniFile(const QString &path = QString());

    // Reads the file; a missing or unreadable file gives an empty document and returns false.
    bool load();
    // Writes the whole document atomically. Creates the file when needed.
    bool save(QString *error = nullptr) const;

    QString path() const { return m_path; }
    bool fileExists() const;

    bool contains(const QString &section, const QString &key) const;
    bool hasSection(const QString &section) const;
    QString value(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    int intValue(const QString &section, const QString &key, int defaultValue = 0) const;
    bool boolValue(const QString &section, const QString &key, bool defaultValue = false) const;

    void setValue(const QString &section, const QString &key, const QString &value);
    void setInt(const QString &section, const QString &key, int value);
    void setBool(const QString &section, const QString &key, bool value);
    void removeKey(const QString &section, const QString &key);

    QStringList sections() const;
    QStringList keys(const QString &section) const;

    QString toText() const;
    void fromText(const QString &text);

    // One-shot helpers: open, read or change one key, and (for writes) save.
    static QString read(const QString &path, const QString &section, const QString &key,
                        const QString &defaultValue = QString());
    static int readInt(const QString &path, const QString &section, const QString &key, int defaultValue = 0);
    static bool readBool(const QString &path, const QString &section, const QString &key, bool defaultValue = false);
    static bool write(const QString &path, const QString &section, const QString &key, const QString &value);
    static bool writeInt(const QString &path, const QString &section, const QString &key, int value);
    static bool writeBool(const QString &path, const QString &section, const QString &key, bool value);

    // Parses a decimal integer the way the settings files are read; false when it is not one.
    static bool parseInt(const QString &text, int *value);

private:
    struct Line
    {
        QString key; // empty for comments and blank lines
        QString value;
        QString raw; // the line as read, for comments and blank lines
    };
    struct Section
    {
        QString name; // empty for lines before the first section header
        std::vector<Line> lines;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    const Line *findLine(const QString &section, const QString &key) const;

    QString m_path;
    std::vector<Section> m_sections;
    QString m_newline = QStringLiteral("\r\n");
};

} // namespace mirvale
