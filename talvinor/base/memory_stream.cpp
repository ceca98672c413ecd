#include "base/memory_stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/exceptions.h"

namespace talvinor {
namespace {

// Runs grow, which allocates, and reports a failure to allocate as the
// stream's own "Out of memory".
template <typename Grow>
void GrowOrThrowOutOfMemory(Grow grow) {
  try {
    grow();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory");
  }
}

// The end of a write of count bytes at position, or "Out of memory" when
// no stream could be that long.
std::size_t WriteEnd(std::int64_t position, std::size_t count, std::size_t max_size) {
  const auto start = static_cast<std::size_t>(position);
  if (count > max_size || start > max_size - count) throw EOutOfMemory("Out of memory");
  return start + count;
}

// Makes room for end bytes, at least doubling the room when it must grow,
// so that many small writes cost few moves.
template <typename Bytes>
void MakeRoom(Bytes& bytes, std::size_t end) {
  if (end > bytes.capacity()) bytes.reserve(std::max(end, bytes.capacity() * 2));
}

// From this many bytes on, a producer's room is made present in one call
// before it writes.
constexpr std::size_t kPopulateFrom = std::size_t{32} << 10;

// Makes the whole pages of [begin, end) present and writable at once. A
// fresh block of a stored picture's size (64 to 250 KB: 16 to 60 pages) that a
// producer writes a page at a time, a database page per read, otherwise
// takes a fault for each page, inside each read, and that costs a picture
// request more than populating the pages in one go. Pages already present
// cost little; where the call is not known it does nothing.
void Populate(std::uint8_t* begin, std::uint8_t* end) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
  if (last > first) static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE));
#else
  static_cast<void>(begin);
  static_cast<void>(end);
#endif
}

}  // namespace

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteWith(std::size_t count, const std::function<void(std::uint8_t*)>& produce) {
  if (count == 0) return;
  std::vector<std::uint8_t> bytes;
  GrowOrThrowOutOfMemory([&] { bytes.resize(count); });
  produce(bytes.data());
  Write(bytes.data(), count);
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const std::int64_t available = Size() - position_;
  if (available <= 0 || count == 0) return 0;
  const std::size_t n = std::min(count, static_cast<std::size_t>(available));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return;
  const auto position = static_cast<std::size_t>(position_);
  const std::size_t end = WriteEnd(position_, count, bytes_.max_size());
  GrowOrThrowOutOfMemory([&] {
    MakeRoom(bytes_, end);
    // A gap between the end and the position reads as zeros.
    if (position > bytes_.size()) bytes_.resize(position, 0);
    // The stream grows by bytes that are not zeroed first, so a picture of
    // 250 KB is written once, not twice.
    if (end > bytes_.size()) bytes_.resize(end);
  });
  std::memcpy(bytes_.data() + position, buffer, count);
  position_ = static_cast<std::int64_t>(end);
}

void TMemoryStream::WriteWith(std::size_t count, const std::function<void(std::uint8_t*)>& produce) {
  if (count == 0) return;
  const std::size_t end = WriteEnd(position_, count, bytes_.max_size());
  const std::size_t old_size = bytes_.size();
  Extend(end);
  if (count >= kPopulateFrom) Populate(bytes_.data() + position_, bytes_.data() + end);
  try {
    produce(bytes_.data() + position_);
  } catch (...) {
    bytes_.resize(old_size);
    throw;
  }
  position_ = static_cast<std::int64_t>(end);
}

void TMemoryStream::Extend(std::size_t end) {
  const std::size_t old_size = bytes_.size();
  if (end <= old_size) return;
  GrowOrThrowOutOfMemory([&] {
    MakeRoom(bytes_, end);
    bytes_.resize(end);
  });
  // The new bytes before the position are a gap, which reads as zeros; the
  // rest are the caller's to write.
  const auto gap_end = std::min(static_cast<std::size_t>(position_), end);
  if (gap_end > old_size) std::memset(bytes_.data() + old_size, 0, gap_end - old_size);
}

void TMemoryStream::Reserve(std::int64_t size) {
  if (size <= 0) return;
  if (static_cast<std::uint64_t>(size) > bytes_.max_size()) throw EOutOfMemory("Out of memory");
  GrowOrThrowOutOfMemory([&] { bytes_.reserve(static_cast<std::size_t>(size)); });
}

void TMemoryStream::SetPosition(std::int64_t position) { position_ = std::max<std::int64_t>(position, 0); }

void TMemoryStream::Clear() noexcept {
  bytes_.clear();
  position_ = 0;
}

}  // namespace talvinor
