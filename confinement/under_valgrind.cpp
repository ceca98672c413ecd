#include "under_valgrind.h"

// The header is a client request alone, no library: on a real processor the
// request is a few instructions that leave its answer 0.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define CONFINEMENT_HAS_VALGRIND_HEADER 1
#endif

namespace confinement {

bool UnderValgrind() noexcept {
#ifdef CONFINEMENT_HAS_VALGRIND_HEADER
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

}  // namespace confinement
