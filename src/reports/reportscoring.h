#pragma once

#include "spo2/desatscoring.h"

#include <QHash>
#include <QString>

namespace mirvale {

class LanguagePack;

// The SpO2 report's line of the common scoring rules, below the recorder's figures: the rule
// named by its caption (section Form_repSpo2, key QRLab_Scoring), then ODI 3 %, ODI 4 %, T90,
// the nadir and the mean SpO2 with their captions; element QRLab_Scoring.
QString spo2ScoringLine(const DesatScoring &scoring, const LanguagePack &lang);
void addSpo2ScoringLine(QHash<QString, QString> &texts, const DesatScoring &scoring, const LanguagePack &lang);

} // namespace mirvale
