#pragma once
// A count of the changes made to the process environment's settings while the
// process runs, so that what is worked out from the environment once (the
// format settings of the locale variables) knows when to work it out again.
#include <cstdint>

namespace talvinor {

// The number of changes announced so far; 0 until the first.
std::uint64_t EnvironmentEpoch() noexcept;

// Announces that variables of the process environment have changed. Whoever
// changes them calls it; readers compare the epoch they loaded under.
void AdvanceEnvironmentEpoch() noexcept;

}  // namespace talvinor
