/*
 * Builds the SpO2 report's scoring line from the formatted figures of a desaturation scoring. The
 * rule text and each caption are looked up in the language pack under section Form_repSpo2, with
 * the built-in English text as the fallback. addSpo2ScoringLine stores that line under the element
 * key QRLab_Scoring.
 */
#include "reports/reportscoring.h"

#include "settings/languagepack.h"

#include <QStringList>
#include <iterator>

namespace mirvale {

QString spo2ScoringLine(const DesatScoring &scoring, const LanguagePack &lang)
{
    const QString section = QStringLiteral("Form_repSpo2");
    const DesatScoringTexts t = desatScoringTexts(scoring);
    // Captions and values are parallel arrays: caption i labels values[i], so both must keep the
    // same five entries in the same order (ODI 3 % pairs with t.odi3).
    const std::pair<const char *, const char *> captions[] = {{"QRLab_Odi3", "ODI 3 %:"},
                                                              {"QRLab_Odi4", "ODI 4 %:"},
                                                              {"QRLab_T90", "T90:"},
                                                              {"QRLab_Nadir", "Nadir:"},
                                                              {"QRLab_Mean", "Mean:"}};
    const QString values[] = {t.odi3, t.odi4, t.t90, t.nadir, t.mean};
    QStringList parts;
    for (size_t i = 0; i < std::size(captions); ++i)
        parts << lang.text(section, QLatin1String(captions[i].first), QString::fromUtf8(captions[i].second)) +
                     QLatin1Char(' ') + values[i];
    // The rule text comes first, then one space, then the figures separated by three spaces each,
    // e.g. "rule: ODI 3 %: a   ODI 4 %: b   …".
    return lang.text(section, QStringLiteral("QRLab_Scoring"),
                     QStringLiteral("Common scoring rules (120-s baseline, at least 10 s):")) +
           QLatin1Char(' ') + parts.join(QStringLiteral("   "));
}

void addSpo2ScoringLine(QHash<QString, QString> &texts, const DesatScoring &scoring, const LanguagePack &lang)
{
    texts.insert(QStringLiteral("QRLab_Scoring"), spo2ScoringLine(scoring, lang));
}

} // namespace mirvale
