#pragma once
// The memory behind a decoded picture.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace talvinor {

// The most bytes of 24-bit pixels one picture may hold: 256 MiB, about
// 9,400 x 9,400 pixels. Whatever a stored header claims, no picture costs more.
inline constexpr std::size_t kPixelBudget = std::size_t{256} << 20;

// A block of pixel bytes, zero (black) when made unless asked otherwise. Owns
// its memory; moves, but does not copy.
class TPixelBuffer {
 public:
  // What a new buffer holds: zero bytes, or whatever the allocator gives, for
  // a writer that is about to write every byte.
  enum class Fill { kZero, kUndefined };

  TPixelBuffer() = default;
  // Allocates size bytes, zero unless fill is kUndefined. Throws
  // EOutOfMemory("Out of memory") when size exceeds kPixelBudget or the
  // memory cannot be had.
  explicit TPixelBuffer(std::size_t size, Fill fill = Fill::kZero);

  std::uint8_t* Data() noexcept { return bytes_.get(); }
  const std::uint8_t* Data() const noexcept { return bytes_.get(); }
  std::size_t Size() const noexcept { return size_; }

 private:
  struct Free {
    void operator()(std::uint8_t* bytes) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace talvinor
