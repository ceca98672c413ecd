#include "picture/bitmap.h"

#include <utility>

#include "base/exceptions.h"
#include "picture/bmp.h"

namespace talvinor {

TBitmap::TBitmap(int width, int height, TPixelBuffer pixels) : width_(width), height_(height) {
  if (width < 0 || height < 0) throw EInvalidGraphic("Bitmap image is not valid");
  if (Empty()) return;
  // Every reader of the pixels trusts the size; check it once, here.
  if (pixels.Size() / RowStride() < static_cast<std::size_t>(height))
    throw EInvalidGraphic("Bitmap image is not valid");
  pixels_ = std::make_shared<const TPixelBuffer>(std::move(pixels));
}

void TBitmap::LoadFromStream(TStream& stream) { *this = DecodeBMP(stream); }

}  // namespace talvinor
