#pragma once

#include <QString>

class QLabel;
class QTabWidget;
class QWidget;

namespace mirvale {

class LanguagePack;
class RecordViewer;

// The pieces the three trend pages share: their labels, the date-time read-out, the clock offset
// of the charts, the captions from the language file and the jump to the ECG page.
namespace trendui {

// The language file section of the trend pages' captions.
QString section();

QLabel *label(QWidget *parent, const QString &name, const QString &text = QString());
// A bold read-out that starts as "--".
QLabel *valueLabel(QWidget *parent, const QString &name);

// The wall-clock offset of the record's times in this time zone, so that the axes read the
// times as stored.
int clockOffsetAt(double days);

// DATE + "   HH:MM:SS" in the user's date format.
QString dateTimeText(const QString &dateFormat, double days);

// The captions of a page's labels from the language file: the range labels, and every label
// whose name is a key of the section and is not a read-out (…Val, …V, …val).
void applyLabelTexts(QWidget *page, const LanguagePack &lang);

// The ECG page of the record at a trend time, with the second under it selected.
void jumpToEcg(RecordViewer *viewer, QTabWidget *pages, double time);

} // namespace trendui
} // namespace mirvale
