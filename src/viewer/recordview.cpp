/*
 * Derived queries on the open record's view state, plus the parsing of firmware version texts that
 * decides which lead names a single-lead page uses.
 */
#include "viewer/recordview.h"

#include "records/recordunits.h"

#include <QStringList>

namespace mirvale {

bool RecordView::typeBResults() const
{
    return isTypeB(deviceType) && !threeLead();
}

bool RecordView::isLive() const
{
    return isTypeB(deviceType) && recordType == 1;
}

int RecordView::thumbnailScreens() const
{
    const int n = pagesPerThumbnailScreen();
    // Ceiling division: 31 pages at 15 per screen give 2 + 1 = 3 screens; 0 pages give 0.
    return pageCount / n + (pageCount % n != 0 ? 1 : 0);
}

double versionNumber(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    // Any non-digit makes the part invalid with value 0, while an empty part is valid with value
    // 0. Accumulation stops once the value passes 1e9, and the characters after that point are not
    // checked.
    const auto digits = [](const QString &text, bool *ok) {
        qint64 value = 0;
        *ok = true;
        for (const QChar c : text) {
            if (!c.isDigit()) {
                *ok = false;
                return qint64(0);
            }
            value = value * 10 + c.digitValue();
            if (value > 1000000000)
                break;
        }
        return value;
    };
    bool ok = false;
    const qint64 whole = digits(parts.value(0), &ok);
    if (!ok)
        return 0;
    double result = static_cast<double>(whole);
    if (parts.size() > 1) {
        // At most 9 fraction digits, each dividing by 10: "2.05" gives 5 / 100, so 2.05. An
        // invalid fraction is dropped and the whole part kept.
        const QString fraction = parts.at(1).left(9);
        const qint64 f = digits(fraction, &ok);
        if (ok) {
            double value = static_cast<double>(f);
            for (int i = 0; i < fraction.size(); ++i)
                value /= 10;
            result += value;
        }
    }
    return result;
}

QString singleLeadName(const QString &version, int leadCode)
{
    static const char *const vLeads[] = {"V", "V1", "V2", "V3", "V4", "V5", "V6"};
    static const char *const limbLeads[] = {"II", "I", "III"};
    if (leadCode < 0)
        return QString();
    // Versions up to 2.21 use the V list; later ones use the limb list.
    if (versionNumber(version) <= 2.21)
        return leadCode < 7 ? QString::fromLatin1(vLeads[leadCode]) : QString();
    return leadCode < 3 ? QString::fromLatin1(limbLeads[leadCode]) : QString();
}

} // namespace mirvale
