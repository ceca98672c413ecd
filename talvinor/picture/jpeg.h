#pragma once
// The JPEG image: holds a bitmap and writes it as a JPEG file through libjpeg.
#include <cstddef>
#include <cstdint>
#include <memory>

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
  // encoder stops, EOutOfMemory("Out of memory") when the encoded bytes
  // cannot be held, and what the stream's Write throws.
  void SaveToStream(TStream& stream);

  // True when there is nothing to write: no picture, or an empty one.
  bool Empty() const noexcept { return bitmap_.Empty(); }
  int Width() const noexcept { return bitmap_.Width(); }
  int Height() const noexcept { return bitmap_.Height(); }

  // The encoded bytes: a block that libjpeg writes into, grown as it fills.
  // Owns its memory; moves, but does not copy.
  class TEncodedBytes {
   public:
    // Makes room for capacity bytes in all, keeping the first Size() ones.
    // Throws EOutOfMemory("Out of memory").
    void Reserve(std::size_t capacity);
    // Sets the size, making room first when it passes the room there is;
    // bytes past the old size are undefined. Throws as Reserve.
    void Resize(std::size_t size);
    // Frees the memory; size and room become 0.
    void Clear() noexcept;

    // The first byte; valid until the next Reserve, Resize or Clear.
    std::uint8_t* Data() noexcept { return data_.get(); }
    const std::uint8_t* Data() const noexcept { return data_.get(); }
    std::size_t Size() const noexcept { return size_; }
    std::size_t Capacity() const noexcept { return capacity_; }

   private:
    struct Free {
      void operator()(std::uint8_t* bytes) const noexcept;
    };
    std::unique_ptr<std::uint8_t[], Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

 private:
  TBitmap bitmap_;
  TEncodedBytes data_;  // the encoded bytes, once encoded
  bool encoded_ = false;
};

// Writes the BMP file that lies from bmp's position to its end as a complete
// JPEG file at out's position: the bytes that decoding it (DecodeBMP) and
// saving the bitmap through TJPEGImage give, with the same failures, but the
// rows go to the encoder as they are read from the file, without a whole
// 24-bit picture first. A memory stream's bytes are read in place; bmp and
// out must be two streams. An empty picture writes nothing. Every failure of
// the file comes before a byte is written; when writing to out fails, out
// may hold the first part of the JPEG.
void WriteBMPAsJPEG(TStream& bmp, TStream& out);

}  // namespace talvinor
