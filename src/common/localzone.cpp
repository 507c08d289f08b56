/*
 * Sets TZ to the default zone file and has the C library read it again, unless TZ is already set.
 */
#include "common/localzone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace mirvale {

void settleLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}

} // namespace mirvale
