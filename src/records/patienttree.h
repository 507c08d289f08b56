#pragma once

// Which node a rebuild of the patient tree selects: the top node, the last patient added, the
// open patient when a reselect request is pending (Keep), or the open patient in any case
// (Current).
namespace mirvale {

enum class TreeSelection { First, Last, Keep, Current };

} // namespace mirvale
