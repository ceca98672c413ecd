#include "base/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/exceptions.h"

namespace talvinor {

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count) throw EReadError("Stream read error");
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
  const std::size_t end = static_cast<std::size_t>(position_) + count;
  try {
    if (end > bytes_.size()) {
      if (end > bytes_.capacity()) bytes_.reserve(std::max(end, bytes_.capacity() * 2));
      bytes_.resize(end);
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory");
  }
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
}

void TMemoryStream::SetPosition(std::int64_t position) { position_ = std::max<std::int64_t>(position, 0); }

void TMemoryStream::Clear() noexcept {
  bytes_.clear();
  position_ = 0;
}

}  // namespace talvinor
