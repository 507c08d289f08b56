/*
 * Picks the Bluetooth kit when the program is built: the BlueZ kit where MIRVALE_HAVE_BLUEZ is
 * defined, else a kit that carries the reason it has none.
 */
#include "linkserver/systemkit.h"

#ifdef MIRVALE_HAVE_BLUEZ
#include "linkserver/bluezkit.h"
#endif

namespace mirvale::linkserver {

std::unique_ptr<BluetoothKit> createSystemKit()
{
#ifdef MIRVALE_HAVE_BLUEZ
    return std::make_unique<BluezKit>();
#else
    return std::make_unique<UnavailableKit>(QStringLiteral("this build has no BlueZ support"));
#endif
}

} // namespace mirvale::linkserver
