#pragma once

#include <QString>
#include <array>

namespace mirvale {

class LanguagePack;

// Beat result codes (one unsigned byte per beat): 0 no finding, 1..20 findings, 21..235 no
// result, 236..255 a cancelled finding stored as 256 minus its code.
inline constexpr int kMaxFindingCode = 20;
inline constexpr int kMinCancelledCode = 236;
inline constexpr int kEventCounters = 21;

// Type D result classes: the codes 1..20 whose text is not empty get the class numbers 1, 2,
// ... in code order; a code without text keeps its own number as class and has no entry.
class ResultClassTable
{
public:
    static ResultClassTable fromTexts(const std::array<QString, 21> &lxTexts);
    int classOfCode(int code) const { return code >= 0 && code <= 20 ? m_classOfCode[code] : 0; }
    int codeOfClass(int cls) const { return cls >= 1 && cls <= 20 ? m_codeOfClass[cls] : 0; }

private:
    std::array<int, 21> m_classOfCode{};
    std::array<int, 21> m_codeOfClass{};
};

// How a beat's result shows in the tables.
struct BeatResultText
{
    int re = 0;
    QString text;
};

// The texts the result tables need, taken from the language once (so a scan on another thread
// reads no language file): type B single-lead records use Vpc_Type_30sAll 0..16, every other
// record Vpc_Type_LXall 0..20.
struct ResultWording
{
    bool typeB = false;
    std::array<QString, 21> texts;   // by code; empty outside the table
    std::array<QString, 21> lxTexts; // Vpc_Type_LXall, for the classes
    ResultClassTable classes;
    QString cancelCaption; // caption of chkRbCancel

    static ResultWording fromLanguage(const LanguagePack &lang, bool typeBRecord);

    // Re and ResultM of a beat with this code; `separator` is "-> " in ECGR_tmp, "->" in Arr_tmp.
    BeatResultText display(int code, const QString &separator) const;
    // The counter a finding 1..20 adds to: the code (type B) or its class (others).
    int counterOf(int code) const { return typeB ? code : classes.classOfCode(code); }
    // Number of totals rows and counters shown: 16 for type B, 11 otherwise.
    int totalsRows() const { return typeB ? 16 : 11; }
    // The text of totals row s.
    QString totalsText(int s) const;
};

} // namespace mirvale
