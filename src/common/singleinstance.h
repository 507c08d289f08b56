#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace mirvale {

// The machine-wide single-instance lock, a lock file named after the title in the system's
// temporary directory. Held until the object is destroyed.
class SingleInstance
{
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    explicit SingleInstance(const QString &name = QStringLiteral("Mirvale"));
    Result acquire();
    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace mirvale
