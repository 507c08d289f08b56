/*
 * Builds a borderless frame of five caption and value label pairs under a bold title, fills the
 * values from a DesatScoring through desatScoringTexts, and puts "--" back into them on clear. The
 * constructor stores the five value-label pointers that showScoring and clear write through, so it
 * must run before either. applyTexts finds the captions again by their object names, which are
 * also their keys in the Form_main section of the language file.
 */
#include "viewer/ui/spo2scoringbox.h"

#include "settings/languagepack.h"

#include <QGridLayout>
#include <QLabel>
#include <iterator>

namespace mirvale {

namespace {

// The language-file section that the title, its tooltip and every caption are read from.
const QString kMain = QStringLiteral("Form_main");

// Built-in captions, replaced by the language file's.
const std::pair<const char *, const char *> kCaptions[] = {{"lblOdi3", "ODI 3 % :"},
                                                           {"lblOdi4", "ODI 4 % :"},
                                                           {"lblT90", "T90 (< 90 %) :"},
                                                           {"lblNadir", "Nadir :"},
                                                           {"lblSpo2Mean", "Mean SpO2 :"}};

} // namespace

Spo2ScoringBox::Spo2ScoringBox(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel_spo2Scoring"));
    setFrameShape(QFrame::NoFrame);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setVerticalSpacing(3);
    m_title = new QLabel(QStringLiteral("Scoring rules (baseline 120 s, at least 10 s):"), this);
    m_title->setObjectName(QStringLiteral("lblScoringTitle"));
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    grid->addWidget(m_title, 0, 0, 1, 2);
    // These pointers match kCaptions by index, so the i-th caption's value label is stored in the
    // i-th member; reordering one list without the other swaps the read-outs.
    QLabel **values[] = {&lblOdi3Val, &lblOdi4Val, &lblT90Val, &lblNadirVal, &lblSpo2MeanVal};
    // Row 0 holds the title across both columns, so the pairs start at row 1.
    int r = 1;
    for (size_t i = 0; i < std::size(kCaptions); ++i) {
        auto *caption = new QLabel(QString::fromUtf8(kCaptions[i].second), this);
        caption->setObjectName(QLatin1String(kCaptions[i].first));
        caption->setWordWrap(true);
        auto *value = new QLabel(QStringLiteral("--"), this);
        // The value label's name is the caption's name plus "Val", e.g. "lblOdi3" gives
        // "lblOdi3Val".
        value->setObjectName(QLatin1String(kCaptions[i].first) + QStringLiteral("Val"));
        value->setFont(bold);
        value->setWordWrap(true); // "112.5 min (45.6 %)" breaks before its percentage
        *values[i] = value;
        grid->addWidget(caption, r, 0);
        grid->addWidget(value, r++, 1);
    }
    // Only the caption column stretches, so the bold values keep their natural width at the right.
    grid->setColumnStretch(0, 1);
}

void Spo2ScoringBox::applyTexts(const LanguagePack &lang)
{
    // Without a language file, the built-in English captions and title set by the constructor
    // stay.
    if (!lang.hasFile())
        return;
    m_title->setText(lang.text(kMain, QStringLiteral("lblScoringTitle")));
    m_title->setToolTip(lang.text(kMain, QStringLiteral("lblScoringRule")));
    // Each caption is found by the object name the constructor gave it; one that is not found
    // keeps its current text.
    for (const auto &[name, text] : kCaptions)
        if (auto *l = findChild<QLabel *>(QLatin1String(name)))
            l->setText(lang.text(kMain, QLatin1String(name)));
}

void Spo2ScoringBox::showScoring(const DesatScoring &scoring)
{
    const DesatScoringTexts t = desatScoringTexts(scoring);
    lblOdi3Val->setText(t.odi3);
    lblOdi4Val->setText(t.odi4);
    lblT90Val->setText(t.t90);
    lblNadirVal->setText(t.nadir);
    lblSpo2MeanVal->setText(t.mean);
}

void Spo2ScoringBox::clear()
{
    // Resets the read-outs to the same "--" the constructor starts them with.
    for (QLabel *l : {lblOdi3Val, lblOdi4Val, lblT90Val, lblNadirVal, lblSpo2MeanVal})
        l->setText(QStringLiteral("--"));
}

} // namespace mirvale
