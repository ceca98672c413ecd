#include "picture/bitmap.h"

#include <utility>

#include "picture/bmp.h"

namespace talvinor {

TBitmap::TBitmap(int width, int height, PixelBuffer pixels)
    : width_(width), height_(height) {
  if (!Empty()) pixels_ = std::make_shared<const PixelBuffer>(std::move(pixels));
}

void TBitmap::LoadFromStream(TStream& stream) { *this = DecodeBMP(stream); }

}  // namespace talvinor
