#include "base/environment_epoch.h"

namespace talvinor {
namespace {

// One thread serves the requests; nothing else writes the count.
constinit std::uint64_t epoch = 0;

}  // namespace

std::uint64_t EnvironmentEpoch() noexcept { return epoch; }

void AdvanceEnvironmentEpoch() noexcept { ++epoch; }

}  // namespace talvinor
