/*
 * Converts between plain Bluetooth addresses and the kit's text form, which wraps the upper-case
 * address in parentheses.
 */
#include "linkserver/btkit.h"

#include <QRegularExpression>

namespace mirvale::linkserver {

QString BluetoothKit::kitAddress(const QString &plain)
{
    return QLatin1Char('(') + plain.toUpper() + QLatin1Char(')');
}

QString BluetoothKit::plainAddress(const QString &kitForm)
{
    // Six colon-separated hex pairs; each parenthesis is optional.
    static const QRegularExpression pattern(QStringLiteral("^\\(?([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5})\\)?$"));
    const auto match = pattern.match(kitForm.trimmed());
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

} // namespace mirvale::linkserver
