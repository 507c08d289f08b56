/*
 * Helpers shared by the trend pages: named labels, the language-file section for their captions,
 * date-time text and the local clock offset for day-count times, and the jump from a trend time to
 * the ECG page. Times arrive as day counts and are converted with fromDayCount() and toDayCount().
 */
#include "viewer/ui/trendwidgets.h"

#include "common/datetimes.h"
#include "settings/languagepack.h"
#include "spo2/trendwindow.h"
#include "viewer/ui/recordviewer.h"

#include <QLabel>
#include <QTabWidget>
#include <QTimeZone>

namespace mirvale::trendui {

QString section()
{
    return QStringLiteral("Form_main");
}

QLabel *label(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLabel *valueLabel(QWidget *parent, const QString &name)
{
    // A read-out is bold and at least 48 pixels wide, so a short value does not narrow its column.
    QLabel *l = label(parent, name, QStringLiteral("--"));
    l->setMinimumWidth(48);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

int clockOffsetAt(double days)
{
    const QDateTime t = fromDayCount(days);
    // The stored wall-clock date and time are read as local time in the system zone, which gives
    // that zone's UTC offset in seconds at that moment.
    return QDateTime(t.date(), t.time(), QTimeZone::systemTimeZone()).offsetFromUtc();
}

QString dateTimeText(const QString &dateFormat, double days)
{
    const QDateTime t = fromDayCount(days);
    return formatDateTime(t, dateFormat) + QStringLiteral("   ") + formatDateTime(t, QStringLiteral("HH:mm:ss"));
}

void applyLabelTexts(QWidget *page, const LanguagePack &lang)
{
    // Without a language file, the captions already on the page stay as they are.
    if (!lang.hasFile())
        return;
    for (QLabel *l : page->findChildren<QLabel *>()) {
        const QString name = l->objectName();
        // Every label whose name begins with lblRange gets the one lblRange caption. The three …2
        // event labels take the text of their …1 key; for example, lblArrNo2 shows lblArrNo1.
        if (name.startsWith(QLatin1String("lblRange")))
            l->setText(lang.text(section(), QStringLiteral("lblRange")));
        else if (name == QLatin1String("lblArrNo2") || name == QLatin1String("lblArrItem2") ||
                 name == QLatin1String("lblArrNum2"))
            l->setText(lang.text(section(), name.left(name.size() - 1) + QLatin1Char('1')));
        else if (lang.contains(section(), name) && !name.endsWith(QLatin1String("Val")) &&
                 !name.endsWith(QLatin1String("V")) && !name.endsWith(QLatin1String("val")))
            l->setText(lang.text(section(), name));
    }
}

void jumpToEcg(RecordViewer *viewer, QTabWidget *pages, double time)
{
    const RecordView &v = viewer->view();
    // Nothing happens without an open record. When a pages control is given, it is switched to its
    // first tab before the sample is shown.
    if (!v.isOpen())
        return;
    const double recordStart = toDayCount(viewer->opened().page.recordStart);
    const EcgJumpTarget target = ecgJumpTarget(recordStart, v.pageCount, time);
    if (pages)
        pages->setCurrentIndex(0);
    viewer->showSample(target.page, target.sample);
}

} // namespace mirvale::trendui
