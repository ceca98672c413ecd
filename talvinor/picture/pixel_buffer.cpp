#include "picture/pixel_buffer.h"

#include <cstdlib>

#include "base/exceptions.h"

namespace talvinor {

// calloc rather than new[]: the pages of a large picture come zeroed from the
// system and are only touched where pixels are written, so a short or sparse
// picture costs what it draws.
PixelBuffer::PixelBuffer(std::size_t size) {
  if (size > kPixelBudget) throw EOutOfMemory("Out of memory");
  if (size == 0) return;
  bytes_.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
  if (!bytes_) throw EOutOfMemory("Out of memory");
  size_ = size;
}

void PixelBuffer::Free::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

}  // namespace talvinor
