#include "web/serving_heap.h"

#include <malloc.h>

namespace talvinor {
namespace {

// Heap blocks of this size or more are mapped of their own; free heap top
// beyond this is given back to the system.
constexpr int kLargeBlocksMappedFrom = 1 << 20;
constexpr int kKeptHeapTop = 4 << 20;

}  // namespace

void KeepHeapBetweenRequests() noexcept {
  // By default the C library gives the free top of the heap back at the end
  // of each request that grew it by more than 128 KiB (a picture grows it by
  // 380 KiB), and the next request faults the same pages in anew, zeroed,
  // about 70 of them. Setting the thresholds also stops them from moving
  // with the blocks the process frees.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlocksMappedFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeptHeapTop);
}

}  // namespace talvinor
