#pragma once
// How the heap of a process that serves many requests is managed between
// them.

namespace talvinor {

// Keeps the heap a request grows for the next request, once per process
// before its first request: the free top of the heap is given back to the
// system only beyond a few MiB, and blocks of 1 MiB or more are mapped of
// their own and given back when freed, so that one request with a large
// body leaves no large heap behind. A FastCGI process serves under these
// settings; so does anything that means to measure one.
void KeepHeapBetweenRequests() noexcept;

}  // namespace talvinor
