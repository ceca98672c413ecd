#pragma once
// The Windows BMP decoder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/bitmap.h"

namespace talvinor {

class TStream;

// Decodes the Windows BMP file that lies from the stream's position to its
// end into a 24-bit bitmap. Where the position is left afterwards is not
// defined.
//
// Accepted: a 12-byte core header or an information header of 40 bytes or
// more (40, 52, 56, 108, 124, ...); uncompressed 1, 4, 8, 16, 24 and 32 bits
// per pixel, 8-bit and 4-bit run-length data, and bit fields at 16 and 32
// bits, with rows bottom-up (positive height) or top-down (negative height).
//
// How it reads:
// - No bytes at all before the end: an empty 0 x 0 bitmap; nothing is read.
// - Colour masks: three 32-bit masks follow a 40-byte header when the
//   compression is bit fields at 16 or 32 bits; a 52-byte or larger header
//   carries them itself. Without bit fields, 16 bits are 5-5-5 and 32 bits
//   are 8-8-8. A channel of n mask bits widens to 8 bits as
//   (c * 255 + max / 2) / max with max = 2^n - 1; a zero mask gives 0.
// - Colour table: the header's count of used colours, or 2, 16 or 256 entries
//   at 1, 4 or 8 bits and none above; 4 bytes an entry behind an information
//   header, 3 behind a core header. A table behind a 16-, 24- or 32-bit
//   picture is read and not used. A pixel whose index lies past the table's
//   entries is black.
// - Data offset: the file header's offset counts from the file header's
//   first byte (the stream position on entry). When it lies at or after the
//   end of the colour table and before the end of the stream, the pixel data
//   starts there and the bytes in between are skipped; otherwise (0, pointing
//   into the headers, or at or past the end) the pixel data follows the
//   colour table.
// - Pixel data: the header's image size, or when that is 0 the padded row
//   length times the height; fewer when fewer bytes remain. Pixels that the
//   data does not reach stay black.
// - Run-length data is clipped to the picture: pixels past the end of a row
//   are dropped (they do not wrap to the next row), and decoding stops at the
//   end-of-bitmap code, at the end of the data, or once the cursor (through
//   end-of-line or delta codes) leaves the top of the picture. Pixels that a
//   delta skips stay black.
// - A width or height of 0 gives an empty bitmap of that size, whatever the
//   other side claims (an empty picture encodes to nothing); a height of
//   -2147483648 is kept as 2147483647.
//
// Throws:
// - EReadError("Stream read error") when the data ends within the file
//   header, the bitmap header, the colour masks or the colour table;
// - EInvalidGraphic("Bitmap image is not valid") when the file does not begin
//   with "BM", the planes are not 1, the header size is neither 12 nor 40 or
//   more, the width is negative, or the bits per pixel and the compression
//   make no picture (run-length data must be bottom-up, at 8 bits for RLE8
//   and 4 bits for RLE4; bit fields at 16 or 32 bits);
// - EJPEG("JPEG error #N"), N libjpeg's code for a picture too big, when the
//   width or height of a picture with pixels exceeds what the JPEG encoder
//   takes (65500), before any pixel memory is allocated;
// - EOutOfMemory("Out of memory") when the 24-bit pixels would exceed
//   kPixelBudget or cannot be allocated.
TBitmap DecodeBMP(TStream& stream);

// A BMP file's picture given row by row from the top, the order in which the
// JPEG encoder takes rows, read from the file's bytes where they lie rather
// than decoded whole first. Every row holds the pixels DecodeBMP gives it
// (for kIndexed, as the palette's colours of its indices).
class TBMPRows {
 public:
  // How a row's samples lie: R, G, B; B, G, R; B, G, R and a byte that
  // means nothing; or one byte a pixel, an index into the palette
  // (PaletteColour).
  enum class Samples { kRGB, kBGR, kBGRX, kIndexed };

  // Opens the BMP file that lies from the stream's position to its end. A
  // memory stream's bytes are read in place and must stay as they are while
  // this lives; any other stream is read into memory. Reads and checks the
  // headers and throws what DecodeBMP throws for the same file, so that every
  // row of a picture that opens can be had without a failure; the 24-bit
  // pixels are held to the same budget although they are never all made.
  // Run-length data, whose rows can only be found in order, is decoded whole
  // here.
  explicit TBMPRows(TStream& stream);
  TBMPRows(const TBMPRows&) = delete;
  TBMPRows& operator=(const TBMPRows&) = delete;
  ~TBMPRows();

  int Width() const noexcept;
  int Height() const noexcept;
  // True when there are no rows to give: a width or a height of 0.
  bool Empty() const noexcept { return Width() == 0 || Height() == 0; }
  Samples SampleOrder() const noexcept;
  // The bytes of one row: 3 a pixel, 4 for kBGRX, 1 for kIndexed.
  std::size_t RowSize() const noexcept;
  // The R, G and B samples of a palette index of a kIndexed picture: black
  // past the file's colour table.
  std::array<std::uint8_t, 3> PaletteColour(int index) const noexcept;

  // The row'th row from the top; row must lie in [0, Height()). The row lies
  // in the file's bytes or is written into scratch, which must hold
  // RowSize() bytes; it stays valid until scratch is written again or this
  // goes.
  const std::uint8_t* Row(int row, std::uint8_t* scratch) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvinor
