#pragma once

namespace mirvale {

// While TZ is not set, the C library looks at the zone file again (a stat of it at least) at
// every conversion to or from local time, which a hundred thousand stored start times pay for
// one by one. Naming the default zone file in TZ, only when TZ is not set, keeps the same zone
// and spares that. The programs call it first thing; a change of the system's zone is then seen
// at the next start.
void settleLocalTimeZone();

} // namespace mirvale
