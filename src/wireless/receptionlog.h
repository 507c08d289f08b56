#pragma once

#include "common/programdir.h"

#include <QString>

namespace mirvale {

// The reception log: Temp/<k>.txt with k from 0 to 4, the first that does not exist, or 4.txt
// after the others moved down by one. One line per diagnostic event, each written through at
// once so that nothing is lost when the program ends.
class ReceptionLog
{
public:
    static constexpr int kFiles = 5;

    // Chooses and truncates the log file; false (with the reason) when it cannot be created.
    bool open(const ProgramDir &dir, QString *error = nullptr);
    void close() { m_path.clear(); }
    bool isOpen() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // Appends the line with a time stamp; false when the write failed.
    bool line(const QString &text);
    // Appends the text as it is (the test-value lines of the recorder).
    bool plainLine(const QString &text);

private:
    QString m_path;
};

} // namespace mirvale
