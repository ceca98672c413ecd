#pragma once
// The rules of the system call filter, as libseccomp builds them: used at
// build time to make the filters of the usual allowances, and at run time
// for an allowance with extra calls.
#include <memory>

#include "process_confinement.h"

namespace confinement {

struct TFilterReleaser {
  void operator()(void* filter) const noexcept;
};
// An owned libseccomp filter context.
using TFilterPtr = std::unique_ptr<void, TFilterReleaser>;

// The filter of allowance (see ApplySystemCallFilter), not yet loaded; null
// when libseccomp cannot make it. for_valgrind adds what valgrind itself
// needs: any open and executable memory, removing files. Never throws.
TFilterPtr BuildSystemCallFilter(const TAllowance& allowance, bool for_valgrind = false) noexcept;

}  // namespace confinement
