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
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const auto position = static_cast<std::size_t>(position_);
  if (count > bytes_.max_size() || position > bytes_.max_size() - count) throw EOutOfMemory("Out of memory");
  const std::size_t end = position + count;
  try {
    if (end > bytes_.capacity()) bytes_.reserve(std::max(end, bytes_.capacity() * 2));
    // A gap between the end and the position reads as zeros.
    if (position > bytes_.size()) bytes_.resize(position);
    // The bytes that land on the stream's own bytes overwrite them; the rest
    // is appended, never zero-filled first: a picture of 250 KB is written
    // once, not twice.
    const std::size_t overwritten = std::min(count, bytes_.size() - position);
    std::memcpy(bytes_.data() + position, bytes, overwritten);
    bytes_.insert(bytes_.end(), bytes + overwritten, bytes + count);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory");
  }
  position_ = static_cast<std::int64_t>(end);
}

void TMemoryStream::Reserve(std::int64_t size) {
  if (size <= 0) return;
  if (static_cast<std::uint64_t>(size) > bytes_.max_size()) throw EOutOfMemory("Out of memory");
  try {
    bytes_.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory");
  }
}

void TMemoryStream::SetPosition(std::int64_t position) { position_ = std::max<std::int64_t>(position, 0); }

void TMemoryStream::Clear() noexcept {
  bytes_.clear();
  position_ = 0;
}

}  // namespace talvinor
