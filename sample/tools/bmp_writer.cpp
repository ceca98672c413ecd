/*
 * Turns an indexed picture into the bytes of a BMP file. A table with one layout per kind decides
 * header size, bit depth, compression and row order, and the encoder follows it. Pixel data is
 * built in one byte buffer, headers and colour table in a second, and the two are joined only if
 * the headers end at the offset computed beforehand. For the 5-6-5 kind the palette must already
 * be exact, which a prior pass through StoredForm ensures.
 */
#include "bmp_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace talvinor::sample {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;
// 72 / 0.0254 is 2834.6, rounded up to a whole number.
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Everything that differs between the kinds, in one table row.
struct Layout {
  std::uint32_t header_size;
  std::uint16_t bits;
  std::uint32_t compression;
  bool counted_palette;  // colour count = palette size (else 0 and a full table)
  bool top_down;
  bool size_field;  // fill in the image size field
};

// The switch has no default, so the throw below is reached only by a value outside the listed
// kinds. Run-length kinds must stay bottom-up, because the format allows no negative height with
// them.
Layout LayoutOf(BmpKind kind) {
  switch (kind) {
    case BmpKind::Palette8: return {40, 8, kBiRgb, false, false, true};
    case BmpKind::Palette8Counted: return {40, 8, kBiRgb, true, false, true};
    case BmpKind::Palette4: return {40, 4, kBiRgb, false, false, true};
    case BmpKind::Rle8: return {40, 8, kBiRle8, true, false, true};
    case BmpKind::Rle4: return {40, 4, kBiRle4, true, false, true};
    case BmpKind::BitFields565: return {40, 16, kBiBitFields, false, false, true};
    case BmpKind::Rgb24: return {40, 24, kBiRgb, false, false, false};
    case BmpKind::Rgb32: return {40, 32, kBiRgb, false, false, true};
    case BmpKind::TopDown8: return {40, 8, kBiRgb, true, true, true};
    case BmpKind::Core8: return {12, 8, kBiRgb, false, false, true};
    case BmpKind::V4Rgb24: return {108, 24, kBiRgb, false, false, true};
    case BmpKind::V5Palette8: return {124, 8, kBiRgb, true, false, true};
  }
  throw std::invalid_argument("unknown BMP kind");
}

// Collects bytes in memory, writing every multi-byte number low byte first as BMP requires,
// whatever the byte order of the machine.
class ByteWriter {
 public:
  void U8(std::uint32_t v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  // Counts from row_start and not from the start of the buffer. Five 24-bit pixels take 15 bytes
  // and get one zero; a row already at a multiple of 4 gets none.
  void PadTo4(std::size_t row_start) {
    while ((bytes_.size() - row_start) % 4 != 0) U8(0);
  }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Widening 5 or 6 bits back to 8 by bit replication.
std::uint8_t Widen(std::uint32_t level, int bits) {
  // The level fills the top bits and its own highest bits fill the gap. With 5 bits, level 16
  // gives 128 | 4 = 132 and level 31 gives 248 | 7 = 255. The shifts hold for 4 to 8 bits only.
  return static_cast<std::uint8_t>((level << (8 - bits)) | (level >> (2 * bits - 8)));
}

// True when bit replication, rounded scaling and truncated scaling give the
// same 8-bit value for this level.
bool WideningsAgree(std::uint32_t level, int bits) {
  // With 5 bits, level 1 gives 8 all three ways and agrees. Level 3 gives 24 by replication and
  // truncation but 25 by rounding (1561 / 62), so it is rejected.
  const std::uint32_t top = (1u << bits) - 1;
  const std::uint32_t truncated = level * 255 / top;
  const std::uint32_t rounded = (level * 255 * 2 + top) / (2 * top);
  return Widen(level, bits) == truncated && truncated == rounded;
}

// Tries every level and returns the widened value, not the level. Level 0 agrees for 5 and 6 bits,
// so best is always set by the end. On a tie the lower level stays, since only a strictly smaller
// distance replaces it. With 5 bits, 24 becomes 16, because levels 3 and 4 are rejected and the
// next candidate is 41.
std::uint8_t NearestAgreeingLevel(std::uint8_t value, int bits) {
  const std::uint32_t top = (1u << bits) - 1;
  int best = -1;
  for (std::uint32_t level = 0; level <= top; ++level) {
    if (!WideningsAgree(level, bits)) continue;
    if (best < 0 ||
        std::abs(Widen(level, bits) - value) < std::abs(Widen(static_cast<std::uint32_t>(best), bits) - value)) {
      best = static_cast<int>(level);
    }
  }
  return Widen(static_cast<std::uint32_t>(best), bits);
}

// Applying this twice changes nothing more, since a value it returned is its own nearest level.
// EncodeBmp relies on that to recognise exact colours.
Rgb To565Form(Rgb c) {
  return {NearestAgreeingLevel(c.r, 5), NearestAgreeingLevel(c.g, 6), NearestAgreeingLevel(c.b, 5)};
}

// Run-length encoding of one row of palette indices (4 or 8 bits). Runs of
// three or more equal pixels go as encoded runs; shorter ones gather into
// absolute (literal) runs, which are padded to a 16-bit boundary.
void EncodeRleRow(const std::vector<std::uint8_t>& row, int bits, ByteWriter& out) {
  std::vector<std::uint8_t> literal;
  // Writes out the gathered pixels in chunks of at most 255, the largest count one byte holds, and
  // empties the list.
  auto flush_literal = [&] {
    std::size_t done = 0;
    while (done < literal.size()) {
      const std::size_t n = std::min<std::size_t>(literal.size() - done, 255);
      if (n >= 3) {
        out.U8(0);
        out.U8(static_cast<std::uint32_t>(n));
        std::size_t data_bytes = 0;
        if (bits == 8) {
          for (std::size_t i = 0; i < n; ++i) out.U8(literal[done + i]);
          data_bytes = n;
        } else {
          // Two pixels share a byte, the left one in the high half. An odd count leaves the last
          // low half 0: five pixels take 3 bytes, then one padding byte.
          for (std::size_t i = 0; i < n; i += 2) {
            const std::uint32_t high = literal[done + i];
            const std::uint32_t low = i + 1 < n ? literal[done + i + 1] : 0;
            out.U8((high << 4) | low);
          }
          data_bytes = (n + 1) / 2;
        }
        if (data_bytes % 2 != 0) out.U8(0);
      } else {
        // One or two pixels cannot form an absolute run (00 01 and 00 02
        // are escapes), so each goes as an encoded run of one.
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint32_t c = literal[done + i];
          out.U8(1);
          out.U8(bits == 8 ? c : (c << 4) | c);
        }
      }
      done += n;
    }
    literal.clear();
  };
  std::size_t x = 0;
  while (x < row.size()) {
    // A run stops at 255, so 300 equal pixels become runs of 255 and 45. In 8 bits the row 7 7 7 7
    // 1 2 3 becomes 04 07, then 00 03 01 02 03 00.
    std::size_t run = 1;
    while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
    if (run >= 3) {
      // Pending literals lie to the left of this run, so they must be written before it.
      flush_literal();
      const std::uint32_t c = row[x];
      out.U8(static_cast<std::uint32_t>(run));
      out.U8(bits == 8 ? c : (c << 4) | c);
    } else {
      literal.insert(literal.end(), run, row[x]);
    }
    x += run;
  }
  flush_literal();
}

}  // namespace

std::string_view BmpKindName(BmpKind kind) {
  switch (kind) {
    case BmpKind::Palette8: return "8-bit palette, 40-byte header, full 256-entry table";
    case BmpKind::Palette8Counted: return "8-bit palette, 40-byte header, counted table";
    case BmpKind::Palette4: return "4-bit palette, 40-byte header, full 16-entry table";
    case BmpKind::Rle8: return "RLE8, 40-byte header";
    case BmpKind::Rle4: return "RLE4, 40-byte header";
    case BmpKind::BitFields565: return "16-bit bit fields 5-6-5, 40-byte header + masks";
    case BmpKind::Rgb24: return "24-bit, 40-byte header, image size 0";
    case BmpKind::Rgb32: return "32-bit, 40-byte header";
    case BmpKind::TopDown8: return "8-bit palette, top-down (negative height)";
    case BmpKind::Core8: return "8-bit palette, 12-byte core header, 3-byte entries";
    case BmpKind::V4Rgb24: return "24-bit, 108-byte header";
    case BmpKind::V5Palette8: return "8-bit palette, 124-byte header, counted table";
  }
  throw std::invalid_argument("unknown BMP kind");
}

IndexedPicture StoredForm(const IndexedPicture& picture, BmpKind kind) {
  IndexedPicture stored = picture;
  if (kind == BmpKind::BitFields565) {
    // Entries are replaced one for one and never merged, even when two colours become equal, so
    // the palette keeps its size and order.
    std::vector<Rgb> palette = picture.Palette();
    for (auto& c : palette) c = To565Form(c);
    stored.ReplacePalette(std::move(palette));
  }
  return stored;
}

// Checks that the picture fits, computes where the pixels start, encodes them, then writes
// headers, masks and colour table before appending them. Each pixel index must lie within the
// palette, as the look-up below does not check it.
std::vector<std::uint8_t> EncodeBmp(const IndexedPicture& picture, BmpKind kind) {
  const Layout layout = LayoutOf(kind);
  const int width = picture.Width(), height = picture.Height();
  const auto& palette = picture.Palette();
  const bool indexed = layout.bits <= 8;
  if (layout.bits == 4 && palette.size() > 16) throw std::invalid_argument("a 4-bit BMP holds at most 16 colours");
  if (kind == BmpKind::BitFields565) {
    for (const auto& c : palette) {
      if (To565Form(c) != c) throw std::invalid_argument("colour not exact in 5-6-5 bits");
    }
  }
  if (layout.header_size == 12 && (width > 0xFFFF || height > 0xFFFF)) {
    throw std::invalid_argument("picture too large for a core header");
  }

  // A kind without a counted palette writes 0 as its colour count, which readers take as a full
  // table; the core header has no count field at all.
  const std::uint32_t table_entries =
      !indexed ? 0 : (layout.counted_palette ? static_cast<std::uint32_t>(palette.size()) : 1u << layout.bits);
  const std::uint32_t entry_size = layout.header_size == 12 ? 3 : 4;
  const std::uint32_t masks_size = layout.compression == kBiBitFields ? 12 : 0;
  // The 14 is the file header. A full 8-bit table gives 14 + 40 + 256 * 4 = 1078, the core kind 14
  // + 12 + 256 * 3 = 794, and 5-6-5 gives 14 + 40 + 12 = 66.
  const std::uint32_t pixel_offset = 14 + layout.header_size + masks_size + table_entries * entry_size;

  // Pixel data first, since the headers carry its size.
  ByteWriter pixels;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  for (int i = 0; i < height; ++i) {
    const int y = layout.top_down ? i : height - 1 - i;
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = picture.At(x, y);
    if (layout.compression == kBiRle8 || layout.compression == kBiRle4) {
      EncodeRleRow(row, layout.bits, pixels);
      // Every row ends with end-of-line, the last one with end-of-bitmap.
      pixels.U8(0);
      pixels.U8(i + 1 == height ? 1 : 0);
      continue;
    }
    const std::size_t row_start = pixels.Size();
    for (int x = 0; x < width; ++x) {
      const std::uint8_t index = row[static_cast<std::size_t>(x)];
      const Rgb c = palette[index];
      switch (layout.bits) {
        case 4:
          // An even column starts a new byte with its index in the high half, and the odd column
          // after it fills the low half.
          if (x % 2 == 0) {
            pixels.U8(static_cast<std::uint32_t>(index) << 4);
          } else {
            pixels.Bytes().back() = static_cast<std::uint8_t>(pixels.Bytes().back() | index);
          }
          break;
        case 8: pixels.U8(index); break;
        // Dropping the low bits returns exactly the level that Widen started from, so no colour is
        // lost after the check above.
        case 16: pixels.U16(((c.r >> 3u) << 11) | ((c.g >> 2u) << 5) | (c.b >> 3u)); break;
        case 24:
        case 32:
          pixels.U8(c.b);
          pixels.U8(c.g);
          pixels.U8(c.r);
          if (layout.bits == 32) pixels.U8(0);
          break;
      }
    }
    pixels.PadTo4(row_start);
  }
  const auto pixel_bytes = static_cast<std::uint32_t>(pixels.Size());

  ByteWriter out;
  out.U8('B');
  out.U8('M');
  out.U32(pixel_offset + pixel_bytes);
  out.U16(0);
  out.U16(0);
  out.U32(pixel_offset);

  if (layout.header_size == 12) {
    out.U32(12);
    out.U16(static_cast<std::uint32_t>(width));
    out.U16(static_cast<std::uint32_t>(height));
    out.U16(1);
    out.U16(layout.bits);
  } else {
    out.U32(layout.header_size);
    out.I32(width);
    out.I32(layout.top_down ? -height : height);
    out.U16(1);
    out.U16(layout.bits);
    out.U32(layout.compression);
    // Zero is permitted here for uncompressed pixels, but run-length kinds need the real size.
    out.U32(layout.size_field ? pixel_bytes : 0);
    out.I32(kPixelsPerMetre);
    out.I32(kPixelsPerMetre);
    out.U32(layout.counted_palette ? table_entries : 0);
    out.U32(0);  // all colours important
    // The extra fields add 16 + 4 + 48 bytes to the 40, making 108; the last block adds 4 + 12,
    // making 124.
    if (layout.header_size >= 108) {
      out.Zeros(16);  // no masks: the pixels are not bit fields
      out.U32(kLcsSrgb);
      out.Zeros(36 + 12);  // end points and gamma, unused with sRGB
    }
    if (layout.header_size == 124) {
      out.U32(kLcsGmImages);
      out.Zeros(12);  // no profile, reserved
    }
  }
  if (masks_size != 0) {
    // Red, green and blue masks, matching the shifts used for 16-bit pixels: 31 << 11, 63 << 5 and
    // 31.
    out.U32(0xF800);
    out.U32(0x07E0);
    out.U32(0x001F);
  }
  for (std::uint32_t i = 0; i < table_entries; ++i) {
    // Slots beyond the palette are still written, because the pixel offset counts a full table.
    const Rgb c = i < palette.size() ? palette[i] : Rgb{};
    out.U8(c.b);
    out.U8(c.g);
    out.U8(c.r);
    if (entry_size == 4) out.U8(0);
  }
  if (out.Size() != pixel_offset) throw std::logic_error("BMP headers do not end at the pixel offset");
  out.Bytes().insert(out.Bytes().end(), pixels.Bytes().begin(), pixels.Bytes().end());
  // Bytes() returns a reference, so without the move the whole file would be copied.
  return std::move(out.Bytes());
}

}  // namespace talvinor::sample
