#pragma once
// How the heap of a process that serves many requests is managed between
// them.

namespace talvinor {

// Keeps the heap a request grows for the next request, once per process
// before its first request: blocks of up to 32 MiB come from the heap and
// the free top of the heap is kept up to 32 MiB, so that a stream of large
// answers reuses the same pages instead of mapping, faulting in and
// unmapping them at every request. A FastCGI process serves under these
// settings; so does anything that means to measure one. What the kept heap
// holds goes back to the system with GiveBackFreeHeap once the process
// has no work.
void KeepHeapBetweenRequests() noexcept;

// How long a FastCGI process waits with no connection before it gives its
// free heap back (GiveBackFreeHeap), in milliseconds.
int IdleMillisecondsBeforeHeapReturn() noexcept;

// Gives every whole free page of the heap back to the system, from its top
// and from within; what is still in use stays where it is.
void GiveBackFreeHeap() noexcept;

}  // namespace talvinor
