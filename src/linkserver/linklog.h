#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

namespace mirvale::linkserver {

// Tethra's log temp/tmp<k>.txt, k from 0 to 5, chosen and rotated like the reception log;
// one line per event, CR LF, written through at once.
class LinkLog
{
public:
    static constexpr int kFiles = 6;

    // Chooses and truncates the file. False (and *error) when it cannot be created.
    bool open(const QString &tempDir, QString *error = nullptr);
    void line(const QString &text);
    void close() { m_file.close(); }
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }

    // "YYYY-MM-DD HH:MM:SS"
    static QString timeText(const QDateTime &t = QDateTime::currentDateTime());

private:
    QFile m_file;
};

} // namespace mirvale::linkserver
