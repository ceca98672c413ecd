#include "web/serving_heap.h"

#include <malloc.h>

namespace talvinor {
namespace {

// Heap blocks of this size or more are mapped of their own; free heap top
// beyond this is given back to the system at once. 32 MiB is the most the C
// library takes for the first. The largest answer measured, the customer
// list of 100,000 customers (7.8 MB), grows the heap to about 21 MB: with
// blocks mapped from 1 MiB and 4 MiB of heap top kept, its blocks were
// mapped, faulted in and unmapped at every request (8,124 page faults) and
// the list cost 1.5 times as much per customer as at 1,000 customers; kept,
// it costs the same (1.00, no faults). A busy process therefore keeps what
// its largest answer grew (23 MB resident after that list); it gives it back
// once idle (4.6 MB, against 6.0 MB under the old settings).
constexpr int kLargeBlocksMappedFrom = 32 << 20;
constexpr int kKeptHeapTop = 32 << 20;

// A process that had no connection for this long is taken for idle. Between
// the requests of a steady stream, even of one client that waits for each
// answer, a process waits microseconds; a tenth of a second is far beyond
// that, and short enough that an idle process is small again at once for
// anyone watching it. Giving the heap back at every wait instead costs the
// client that waits for each answer the faults again (a list of 1,000
// customers 642 ns per customer instead of 419).
constexpr int kIdleMilliseconds = 100;

}  // namespace

void KeepHeapBetweenRequests() noexcept {
  // By default the C library maps every block of 128 KiB or more of its own
  // and gives the free top of the heap back at the end of each request that
  // grew it by more than 128 KiB, and the next request faults the same pages
  // in anew, zeroed: about 70 for a picture, 8,124 for a list of 100,000
  // customers, whose answer takes blocks of 1.4 to 15.6 MB (a third of that
  // request's time). Setting the thresholds also stops them from moving with
  // the blocks the process frees.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlocksMappedFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeptHeapTop);
}

int IdleMillisecondsBeforeHeapReturn() noexcept { return kIdleMilliseconds; }

void GiveBackFreeHeap() noexcept { ::malloc_trim(0); }

}  // namespace talvinor
