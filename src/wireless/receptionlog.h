#pragma once

#include "common/programdir.h"

#include <QString>

namespace mirvale {

// The reception log: Temp/<k>.txt with k from 0 to 4, the first that does not exist, or 4.txt
// after the others moved down by one. One line per diagnostic event, each written through at
// once so that nothing is lost when the program ends. A file that reaches kMaxFileBytes is left
// and the next one chosen by the same rule, so that a link flooded with garbage fills at most
// the five files.
class ReceptionLog
{
public:
    static constexpr int kFiles = 5;
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // Chooses and truncates the log file; false (with the reason) when it cannot be created.
    bool open(const ProgramDir &dir, QString *error = nullptr);
    void close()
    {
        m_path.clear();
        m_dir.clear();
    }
    bool isOpen() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // Appends the line with a time stamp; false when the write failed.
    bool line(const QString &text);
    // Appends the text as it is (the test-value lines of the recorder).
    bool plainLine(const QString &text);

    // The cap of each file; tests set a small one.
    void setMaxFileBytes(qint64 bytes) { m_maxFileBytes = bytes; }

private:
    bool chooseFile(QString *error);

    QString m_dir;
    QString m_path;
    qint64 m_maxFileBytes = kMaxFileBytes;
};

} // namespace mirvale
