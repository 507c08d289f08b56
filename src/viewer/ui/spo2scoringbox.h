#pragma once

#include "spo2/desatscoring.h"

#include <QFrame>

class QLabel;

namespace mirvale {

class LanguagePack;

// The figures of the common scoring rules on the SpO2 page, below the recorder's own figures:
// ODI 3 % and 4 %, T90, the nadir and the mean SpO2 of the analysed window. The captions carry
// the names of their language keys (section Form_main).
class Spo2ScoringBox : public QFrame
{
    Q_OBJECT

public:
    explicit Spo2ScoringBox(QWidget *parent);

    void applyTexts(const LanguagePack &lang);
    void showScoring(const DesatScoring &scoring);
    void clear();

    QLabel *lblOdi3Val = nullptr;
    QLabel *lblOdi4Val = nullptr;
    QLabel *lblT90Val = nullptr;
    QLabel *lblNadirVal = nullptr;
    QLabel *lblSpo2MeanVal = nullptr;

private:
    QLabel *m_title = nullptr;
};

} // namespace mirvale
