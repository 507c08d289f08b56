/*
 * Builds the result texts and type D class numbers from the language pack once, then turns a
 * beat's stored code into its Re value and shown text.
 */
#include "viewer/resultwording.h"

#include "settings/languagepack.h"

namespace mirvale {

ResultClassTable ResultClassTable::fromTexts(const std::array<QString, 21> &lxTexts)
{
    ResultClassTable t;
    // With texts only for codes 2 and 5, code 2 gets class 1 and code 5 class 2, and codeOfClass
    // maps 1 to 2 and 2 to 5; code 3 maps to itself. Code 0 always keeps class 0.
    int next = 1;
    for (int code = 1; code <= kMaxFindingCode; ++code) {
        if (!lxTexts[code].trimmed().isEmpty()) {
            t.m_classOfCode[code] = next;
            t.m_codeOfClass[next] = code;
            ++next;
        } else {
            t.m_classOfCode[code] = code;
        }
    }
    return t;
}

ResultWording ResultWording::fromLanguage(const LanguagePack &lang, bool typeBRecord)
{
    ResultWording w;
    w.typeB = typeBRecord;
    for (int code = 0; code <= kMaxFindingCode; ++code) {
        // The LX texts are read for type B records too, because the class table is built from
        // them; type B texts 17..20 stay empty.
        w.lxTexts[code] = lang.numbered(QStringLiteral("Vpc_Type_LXall"), code);
        if (!typeBRecord)
            w.texts[code] = w.lxTexts[code];
        else if (code <= 16)
            w.texts[code] = lang.numbered(QStringLiteral("Vpc_Type_30sAll"), code);
    }
    w.classes = ResultClassTable::fromTexts(w.lxTexts);
    w.cancelCaption = lang.text(QStringLiteral("Form_main"), QStringLiteral("chkRbCancel"), QStringLiteral("已取消"));
    return w;
}

BeatResultText ResultWording::display(int code, const QString &separator) const
{
    if (code <= kMaxFindingCode)
        return {typeB ? code : classes.classOfCode(code), texts[code]};
    // Codes 21..235 keep their code as Re and show "--".
    if (code < kMinCancelledCode)
        return {code, QStringLiteral("--")};
    // A cancelled code maps back to its finding, e.g. 250 to 6; Re is then negative (-6 for type
    // B) and the text is prefixed by the cancel caption.
    const int former = 256 - code;
    return {-(typeB ? former : classes.classOfCode(former)), cancelCaption + separator + texts[former]};
}

QString ResultWording::totalsText(int s) const
{
    if (typeB)
        return s >= 0 && s <= 20 ? texts[s] : QString();
    // A type D row maps through its class to a code; a class without a code gives an empty text.
    const int code = classes.codeOfClass(s);
    return code > 0 ? lxTexts[code] : QString();
}

} // namespace mirvale
