#pragma once

#include "records/patientrecords.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace mirvale {

class LanguagePack;

// How patients and records are named on screen and in messages.

QString patientNodeText(const TUserRec &patient);
// The start time as the tree and the record list show it: DATE + "   HH:MM:SS" + "   " + pages.
QString recordTimeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator);
// The tree's text of a record: its time text, then "  S" for SpO2 data and "  R" for a live record.
QString recordNodeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator);
QString recordNodeText(const TuserFileRec &record, const QString &dateFormat);

// Texts looked up by codes from the database; a code outside its table gives an empty text.
QString modeNameText(const LanguagePack &lang, int deviceType, int mode); // CZLMode / CZLModeB, 1..5
QString filterNameText(const LanguagePack &lang, int filterMode);         // filterName, 0..1
QString resultText(const LanguagePack &lang, int resultCode);             // Vpc_Type_30sAll, 0..16

// The twelve sub-items of a row of the patient's record list, in column order: CureNo, start
// time with the page count, mode name, filter (type B), live mark (type B), family letter,
// version, SpO2 mark, heart rate (mode 1) or "--", result (not modes 3 and 5), file name, mode.
QStringList recordListSubItems(const TuserFileRec &record, const LanguagePack &lang, const QString &dateFormat,
                               QChar dateSeparator, QChar timeSeparator);

// The description of a record written into the memo under the tree, one entry per line:
// the patient node's caption, start time, duration, mode, heart rate and result (modes 1, 2
// and 4), an empty line, the family's version/SpO2 or filter/live lines, and the device line.
QStringList recordDescriptionLines(const TuserFileRec &record, const QString &patientCaption, const LanguagePack &lang,
                                   const QString &dateFormat, QChar dateSeparator, QChar timeSeparator);

// The body-mass index from height (cm) and weight (kg) texts, to the nearest tenth (a tie goes
// to the even tenth); negative when a text is empty, not a number, or not greater than 0.
double bodyMassIndex(const QString &heightCm, const QString &weightKg);
// "BMI =" followed by the index formatted "%5.1f", or an empty text when there is none.
QString bmiText(const QString &heightCm, const QString &weightKg);

// Two blanks, the text of lblTotal, a blank and the count: the record-count panel of the list.
QString recordCountText(const LanguagePack &lang, int count);

} // namespace mirvale
