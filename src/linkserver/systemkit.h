#pragma once

#include "linkserver/btkit.h"

#include <memory>

namespace mirvale::linkserver {

// The machine's Bluetooth kit: BlueZ through Qt Bluetooth where the build has it, else a kit
// that reports no Bluetooth (the adapter path still works).
std::unique_ptr<BluetoothKit> createSystemKit();

} // namespace mirvale::linkserver
