#pragma once
// The bitmap: a decoded picture of 24-bit pixels.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/pixel_buffer.h"

namespace talvinor {

class TStream;

// A picture of Width() x Height() pixels held as top-down rows of R, G, B
// samples, 3 * Width() bytes a row with no padding: the order in which the
// JPEG encoder takes them. The pixels never change once made, so copies of a
// bitmap share them; loading gives the bitmap new pixels and leaves the
// copies theirs.
class TBitmap {
 public:
  // An empty bitmap of 0 x 0 pixels.
  TBitmap() = default;
  // A bitmap over the given pixels, which must hold 3 * width * height bytes
  // (more are ignored); a width or height of 0 makes an empty bitmap of that
  // size. Throws EInvalidGraphic("Bitmap image is not valid") for a negative
  // size or too few pixels.
  TBitmap(int width, int height, TPixelBuffer pixels);

  // Decodes the Windows BMP file that lies from the stream's position to its
  // end and takes its picture; decoding rules, choices and failures are
  // those of DecodeBMP (bmp.h). On failure the bitmap keeps what it held.
  void LoadFromStream(TStream& stream);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  // True when the bitmap has no pixels: a width or a height of 0.
  bool Empty() const noexcept { return width_ == 0 || height_ == 0; }
  // Bytes from the start of one row to the next: 3 * Width().
  std::size_t RowStride() const noexcept { return std::size_t{3} * static_cast<std::size_t>(width_); }
  // The first sample (red) of row 0, the top row; null when Empty(). Lives as
  // long as this bitmap or a copy of it keeps these pixels.
  const std::uint8_t* Pixels() const noexcept { return pixels_ ? pixels_->Data() : nullptr; }
  // The row'th row from the top; row must lie in [0, Height()).
  const std::uint8_t* ScanLine(int row) const noexcept {
    return Pixels() + RowStride() * static_cast<std::size_t>(row);
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<const TPixelBuffer> pixels_;
};

}  // namespace talvinor
