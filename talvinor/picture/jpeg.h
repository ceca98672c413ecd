#pragma once
// The JPEG image: holds a bitmap and writes it as a JPEG file through libjpeg.
#include "base/memory_stream.h"
#include "picture/bitmap.h"

namespace talvinor {

// A picture to be written as JPEG. The encoding is fixed: baseline sequential
// JPEG (JFIF), quality 90, the floating-point DCT, three components from RGB
// samples, libjpeg's default tables and settings otherwise. The same picture
// always gives the same bytes.
class TJPEGImage {
 public:
  TJPEGImage() = default;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Drops any JPEG data held and keeps its own copy of the bitmap (sharing
  // the bitmap's immutable pixels, so nothing is duplicated); the bitmap may
  // go right after.
  void Assign(const TBitmap& bitmap);

  // Writes the complete JPEG file at the stream's position. The first call
  // after Assign encodes the held picture; later calls write the same kept
  // bytes again. An empty picture (width or height 0) writes nothing at all.
  // Throws EJPEG("JPEG error #N") with libjpeg's message number when the
  // encoder stops, and what the stream's Write throws.
  void SaveToStream(TStream& stream);

  // True when there is nothing to write: no picture, or an empty one.
  bool Empty() const noexcept { return bitmap_.Empty(); }
  int Width() const noexcept { return bitmap_.Width(); }
  int Height() const noexcept { return bitmap_.Height(); }

 private:
  TBitmap bitmap_;
  TMemoryStream data_;  // the encoded bytes, once encoded
  bool encoded_ = false;
};

}  // namespace talvinor
