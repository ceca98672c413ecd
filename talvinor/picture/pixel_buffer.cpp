#include "picture/pixel_buffer.h"

#include <cstdlib>

#include "base/exceptions.h"

namespace talvinor {

// calloc rather than new[]: the pages of a large picture come zeroed from the
// system and are only touched where pixels are written, so a short or sparse
// picture costs what it draws. A picture that writes every pixel skips the
// clearing, which calloc must do itself for memory the heap reuses.
TPixelBuffer::TPixelBuffer(std::size_t size, Fill fill) {
  if (size > kPixelBudget) throw EOutOfMemory("Out of memory");
  if (size == 0) return;
  bytes_.reset(static_cast<std::uint8_t*>(fill == Fill::kZero ? std::calloc(size, 1) : std::malloc(size)));
  if (!bytes_) throw EOutOfMemory("Out of memory");
  size_ = size;
}

void TPixelBuffer::Free::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

}  // namespace talvinor
