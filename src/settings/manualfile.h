#pragma once

#include "common/expected.h"
#include "common/programdir.h"

#include <QString>

namespace mirvale {

// The user manual of a language: lan/Mirvale_Manual_CN.pdf (language 1), _TW.pdf (language 3),
// _EN.pdf for every other language and as the fallback. It is opened through a working copy,
// lan/Mirvale_Manual.pdf.
class ManualFile
{
public:
    enum class Problem { NotFound, CopyFailed };
    struct Failure
    {
        Problem problem;
        QString detail; // the reason of a failed copy
    };

    explicit ManualFile(const ProgramDir &dir) : m_dir(dir) {}

    // The manual to open for the language; empty when neither it nor the English one exists.
    QString choose(int language) const;
    QString workingCopy() const { return m_dir.lanFile(QStringLiteral("Mirvale_Manual.pdf")); }
    // Copies the chosen manual over the working copy; the working copy's path.
    Expected<QString, Failure> prepare(int language) const;

private:
    ProgramDir m_dir;
};

} // namespace mirvale
