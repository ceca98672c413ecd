#include "picture/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "picture/jpeg_limits.h"

namespace talvinor {
namespace {

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRLE8 = 1;
constexpr std::uint32_t kCompressionRLE4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// From this size on the information header carries the three colour masks.
constexpr std::uint32_t kMaskedHeaderSize = 52;

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The BMP file's bytes, read front to back. Running out of them within the
// headers or the colour table is a read error, as a short stream read is.
class FileBytes {
 public:
  FileBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next count bytes, which must all be there; moves past them.
  const std::uint8_t* Take(std::uint64_t count) {
    if (count > size_ - position_) throw EReadError("Stream read error");
    const std::uint8_t* bytes = data_ + position_;
    position_ += count;
    return bytes;
  }

  std::size_t Position() const { return position_; }
  std::size_t Size() const { return size_; }
  // position must not exceed Size().
  void SetPosition(std::size_t position) { position_ = position; }
  const std::uint8_t* At(std::size_t position) const { return data_ + position; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// What the file and bitmap headers say, whichever kind of header it was.
struct Header {
  std::uint32_t data_offset = 0;
  std::uint32_t header_size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative for top-down rows
  std::uint16_t planes = 0;
  std::uint16_t bits = 0;
  std::uint32_t compression = kCompressionNone;
  std::uint32_t image_size = 0;
  std::uint32_t used_colours = 0;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue
  bool has_masks = false;
};

Header ReadHeaders(FileBytes& file) {
  Header header;
  const std::uint8_t* file_header = file.Take(kFileHeaderSize);
  if (file_header[0] != 'B' || file_header[1] != 'M') Invalid();
  header.data_offset = Le32(file_header + 10);

  header.header_size = Le32(file.Take(4));
  // The header's bytes from its fifth on; offsets below count from there.
  const std::uint8_t* info = nullptr;
  if (header.header_size == kCoreHeaderSize) {
    info = file.Take(kCoreHeaderSize - 4);
    header.width = Le16(info);
    header.height = Le16(info + 2);
    header.planes = Le16(info + 4);
    header.bits = Le16(info + 6);
  } else if (header.header_size >= kInfoHeaderSize) {
    info = file.Take(std::uint64_t{header.header_size} - 4);
    header.width = static_cast<std::int32_t>(Le32(info));
    header.height = static_cast<std::int32_t>(Le32(info + 4));
    header.planes = Le16(info + 8);
    header.bits = Le16(info + 10);
    header.compression = Le32(info + 12);
    header.image_size = Le32(info + 16);
    header.used_colours = Le32(info + 28);
  } else {
    Invalid();
  }
  if (header.planes != 1) Invalid();

  if (header.compression == kCompressionBitFields && (header.bits == 16 || header.bits == 32)) {
    const std::uint8_t* masks = header.header_size < kMaskedHeaderSize ? file.Take(12) : info + 36;
    header.masks = {Le32(masks), Le32(masks + 4), Le32(masks + 8)};
    header.has_masks = true;
  }
  return header;
}

// A colour as R | G << 8 | B << 16: its three samples in the order the bitmap
// holds them, read as a little-endian number.
using Colour = std::uint32_t;

constexpr Colour MakeColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red | green << 8 | blue << 16;
}

// 256 entries whatever the table holds: the entries it does not fill stay
// black, so every 8-bit index finds a colour.
using Palette = std::array<Colour, 256>;

Palette ReadPalette(FileBytes& file, const Header& header) {
  Palette palette{};
  std::uint64_t count = header.used_colours;
  if (count == 0) count = header.bits == 1 ? 2 : header.bits == 4 ? 16 : header.bits == 8 ? 256 : 0;
  const std::uint64_t entry_size = header.header_size == kCoreHeaderSize ? 3 : 4;
  // The whole table must be there, even the entries past the 256 kept.
  const std::uint8_t* table = file.Take(count * entry_size);
  const std::uint64_t kept = std::min<std::uint64_t>(count, palette.size());
  for (std::uint64_t i = 0; i < kept; ++i) {
    const std::uint8_t* entry = table + i * entry_size;
    palette[i] = MakeColour(entry[2], entry[1], entry[0]);
  }
  return palette;
}

void Validate(const Header& header) {
  if (header.width < 0) Invalid();
  switch (header.compression) {
    case kCompressionNone:
      switch (header.bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return;
        default: Invalid();
      }
    case kCompressionRLE8:
      if (header.bits != 8 || header.height < 0) Invalid();
      return;
    case kCompressionRLE4:
      if (header.bits != 4 || header.height < 0) Invalid();
      return;
    case kCompressionBitFields:
      if (!header.has_masks) Invalid();
      return;
    default: Invalid();
  }
}

// The colour channels of 16- or 32-bit pixels: for each, its mask, and the
// widening of its value c to 8 bits as (c * 255 + max / 2) / max, with
// max = mask >> shift; a zero mask gives 0.
class Channels {
 public:
  explicit Channels(const std::array<std::uint32_t, 3>& masks) {
    for (std::size_t i = 0; i < 3; ++i) {
      Channel& channel = channels_[i];
      channel.mask = masks[i];
      channel.shift = masks[i] == 0 ? 0 : std::countr_zero(masks[i]);
      channel.max = masks[i] >> channel.shift;
      channel.place = static_cast<int>(8 * i);
      // A zero mask takes the table path too: its one entry is black.
      if (channel.max > kMaxTabled) {
        tabled_ = false;
        continue;
      }
      channel.table.resize(std::size_t{channel.max} + 1);
      for (std::uint32_t c = 0; c <= channel.max; ++c) channel.table[c] = channel.Widen(c) << channel.place;
    }
  }

  // True when every channel is looked up rather than divided.
  bool Tabled() const { return tabled_; }

  // One channel's table lookup, copied by value into a row loop so that its
  // fields stay in registers: the loop's byte stores could alias anything it
  // reached through a pointer.
  struct Lookup {
    std::uint32_t mask;
    int shift;
    const Colour* table;
    Colour operator()(std::uint32_t pixel) const { return table[(pixel & mask) >> shift]; }
  };
  // The lookups of the three channels, giving a pixel's colour.
  struct Lookups {
    Lookup red, green, blue;
    Colour operator()(std::uint32_t pixel) const { return red(pixel) | green(pixel) | blue(pixel); }
  };
  // Only when Tabled(); the tables live as long as this.
  Lookups Tables() const {
    auto lookup = [](const Channel& channel) { return Lookup{channel.mask, channel.shift, channel.table.data()}; };
    return {lookup(channels_[0]), lookup(channels_[1]), lookup(channels_[2])};
  }

  // The colour of a pixel, by table or by division.
  Colour Compute(std::uint32_t pixel) const {
    return channels_[0].Compute(pixel) | channels_[1].Compute(pixel) | channels_[2].Compute(pixel);
  }

 private:
  // Channels up to 16 bits wide (5, 6 and 8 are usual) are looked up; wider
  // ones, rare, divide for each sample rather than build a huge table.
  static constexpr std::uint32_t kMaxTabled = 0xFFFF;

  struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    int place = 0;              // the sample's bit position in a Colour
    std::vector<Colour> table;  // widened values, already in place

    // c never exceeds max, whose bits include all of c's, so the result fits.
    Colour Widen(std::uint32_t c) const {
      return max == 0 ? 0 : static_cast<Colour>((std::uint64_t{c} * 255 + max / 2) / max);
    }
    Colour Look(std::uint32_t pixel) const { return table[(pixel & mask) >> shift]; }
    Colour Compute(std::uint32_t pixel) const {
      return table.empty() ? Widen((pixel & mask) >> shift) << place : Look(pixel);
    }
  };

  std::array<Channel, 3> channels_;
  bool tabled_ = true;
};

// The pixel data's bytes, in place.
using PixelData = std::span<const std::uint8_t>;

// Writes the decoded picture: rows are given in file order, which is bottom
// to top unless the picture is top-down.
class Canvas {
 public:
  // A canvas of 24-bit colours, or with pixel_bytes 1 of palette indices.
  Canvas(std::int64_t width, std::int64_t height, bool top_down, TPixelBuffer::Fill fill, int pixel_bytes = 3)
      : width_(width),
        height_(height),
        top_down_(top_down),
        pixel_bytes_(pixel_bytes),
        pixels_(static_cast<std::size_t>(width * height * pixel_bytes), fill) {}

  std::uint8_t* Row(std::int64_t file_row) {
    const std::int64_t row = top_down_ ? file_row : height_ - 1 - file_row;
    return pixels_.Data() + row * width_ * pixel_bytes_;
  }

  TBitmap Finish() { return TBitmap(static_cast<int>(width_), static_cast<int>(height_), std::move(pixels_)); }
  TPixelBuffer& Pixels() { return pixels_; }

 private:
  std::int64_t width_;
  std::int64_t height_;
  bool top_down_;
  int pixel_bytes_;
  TPixelBuffer pixels_;
};

// Stores a colour's three samples.
void Put3(std::uint8_t* out, Colour colour) {
  out[0] = static_cast<std::uint8_t>(colour);
  out[1] = static_cast<std::uint8_t>(colour >> 8);
  out[2] = static_cast<std::uint8_t>(colour >> 16);
}

// Stores a colour's three samples and a fourth byte, the colour's top byte, 0:
// one 32-bit store instead of three byte stores. The next pixel overwrites
// that byte; where none is drawn (a run-length skip), it stays the black
// that was there.
void Put4(std::uint8_t* out, Colour colour) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &colour, sizeof colour);
  } else {
    Put3(out, colour);
    out[3] = static_cast<std::uint8_t>(colour >> 24);
  }
}

// Writes count pixels from out on, pixel_at(x) giving the colour of pixel x.
// All but the last take four-byte stores; the last, three, so nothing is
// written past the row (whose neighbour in memory may be decoded already).
template <typename PixelAt>
void WriteRow(std::uint8_t* out, std::int64_t count, PixelAt pixel_at) {
  if (count <= 0) return;
    // A pixel is a handful of instructions; unrolled, the loop's own count and
    // branch no longer cost as much again.
#pragma GCC unroll 4
  for (std::int64_t x = 0; x + 1 < count; ++x) Put4(out + 3 * x, pixel_at(x));
  Put3(out + 3 * (count - 1), pixel_at(count - 1));
}

// B, G, R in the low three bytes of a little-endian number, turned to a Colour.
Colour FromBgr(std::uint32_t bgr) { return __builtin_bswap32(bgr) >> 8; }

// Turns the rows of an uncompressed or bit-field picture into colours, with
// one loop for each kind of row so that no pixel pays for choosing one.
class RowConverter {
 public:
  RowConverter(const Header& header, const Palette& palette)
      : palette_(palette), channels_(Masks(header)), layout_(LayoutOf(header, channels_)) {
    if (layout_ != Layout::k555 && layout_ != Layout::k565) return;
    // Red and green for each value of a pixel's top 11 bits (at 5-5-5 the
    // topmost bit means nothing).
    const Channels::Lookups look = channels_.Tables();
    upper_.resize(2048);
    for (std::uint32_t top = 0; top < 2048; ++top) {
      const std::uint32_t pixel = top << 5;
      upper_[top] = layout_ == Layout::k555 ? look.red.table[pixel >> 10 & 0x1F] | look.green.table[pixel >> 5 & 0x1F]
                                            : look.red.table[pixel >> 11] | look.green.table[pixel >> 5 & 0x3F];
    }
  }

  // How the rows' samples lie as they are: B, G, R (24 bits), B, G, R and
  // an unused byte (32 bits with 8-8-8 masks), or to be converted.
  enum class Order { kConverted, kBgr, kBgrx };
  Order SampleOrder() const {
    return layout_ == Layout::kBgr24 ? Order::kBgr : layout_ == Layout::kBgr32 ? Order::kBgrx : Order::kConverted;
  }

  // Converts the first count pixels of the row at in.
  void Convert(const std::uint8_t* in, std::int64_t count, std::uint8_t* out) const {
    const Palette& palette = palette_;
    switch (layout_) {
      case Layout::kPalette1:
        WriteRow(out, count, [&](std::int64_t x) { return palette[(in[x >> 3] >> (7 - (x & 7))) & 1]; });
        break;
      case Layout::kPalette4:
        WriteRow(out, count, [&](std::int64_t x) { return palette[(in[x >> 1] >> (~x & 1) * 4) & 0x0F]; });
        break;
      case Layout::kPalette8: WriteRow(out, count, [&](std::int64_t x) { return palette[in[x]]; }); break;
      case Layout::kBgr24: ConvertBgr24(in, count, out); break;
      case Layout::kBgr32: WriteRow(out, count, [&](std::int64_t x) { return FromBgr(Le32(in + 4 * x)); }); break;
      // The usual 16-bit masks take two lookups: red and green together by
      // the top 11 bits, blue by the low 5.
      case Layout::k555:
      case Layout::k565: {
        const Colour* upper = upper_.data();
        const Colour* blue = channels_.Tables().blue.table;
        WriteRow(out, count, [=](std::int64_t x) {
          const std::uint32_t pixel = Le16(in + 2 * x);
          return upper[pixel >> 5] | blue[pixel & 0x1F];
        });
        break;
      }
      case Layout::kTabled16: {
        const Channels::Lookups look = channels_.Tables();
        WriteRow(out, count, [=](std::int64_t x) { return look(Le16(in + 2 * x)); });
        break;
      }
      case Layout::kTabled32: {
        const Channels::Lookups look = channels_.Tables();
        WriteRow(out, count, [=](std::int64_t x) { return look(Le32(in + 4 * x)); });
        break;
      }
      case Layout::kComputed16:
        WriteRow(out, count, [&](std::int64_t x) { return channels_.Compute(Le16(in + 2 * x)); });
        break;
      case Layout::kComputed32:
        WriteRow(out, count, [&](std::int64_t x) { return channels_.Compute(Le32(in + 4 * x)); });
        break;
    }
  }

 private:
  enum class Layout {
    kPalette1,
    kPalette4,
    kPalette8,
    kBgr24,
    kBgr32,  // 32 bits with 8-8-8 masks in B, G, R byte order: no tables
    k555,
    k565,
    kTabled16,  // other masks, every channel up to 16 bits wide
    kTabled32,
    kComputed16,  // a channel wider than 16 bits
    kComputed32,
  };

  static std::array<std::uint32_t, 3> Masks(const Header& header) {
    if (header.has_masks) return header.masks;
    if (header.bits == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0xFF0000, 0x00FF00, 0x0000FF};
  }

  static Layout LayoutOf(const Header& header, const Channels& channels) {
    using Masks3 = std::array<std::uint32_t, 3>;
    const Masks3 masks = Masks(header);
    switch (header.bits) {
      case 1: return Layout::kPalette1;
      case 4: return Layout::kPalette4;
      case 8: return Layout::kPalette8;
      case 24: return Layout::kBgr24;
      case 16:
        if (masks == Masks3{0x7C00, 0x03E0, 0x001F}) return Layout::k555;
        if (masks == Masks3{0xF800, 0x07E0, 0x001F}) return Layout::k565;
        return channels.Tabled() ? Layout::kTabled16 : Layout::kComputed16;
      default:  // 32
        if (masks == Masks3{0xFF0000, 0x00FF00, 0x0000FF}) return Layout::kBgr32;
        return channels.Tabled() ? Layout::kTabled32 : Layout::kComputed32;
    }
  }

  // A 24-bit pixel is read as four bytes, all but the last: that one's fourth
  // byte may lie past the data.
  static void ConvertBgr24(const std::uint8_t* in, std::int64_t count, std::uint8_t* out) {
    if (count <= 0) return;
#pragma GCC unroll 4
    for (std::int64_t x = 0; x + 1 < count; ++x) Put4(out + 3 * x, FromBgr(Le32(in + 3 * x)));
    const std::uint8_t* last = in + 3 * (count - 1);
    Put3(out + 3 * (count - 1), MakeColour(last[2], last[1], last[0]));
  }

  const Palette& palette_;
  Channels channels_;
  Layout layout_;
  std::vector<Colour> upper_;  // k555 and k565: red and green by the top 11 bits
};

void DecodeUncompressed(const Header& header, const Palette& palette, PixelData data, Canvas& canvas) {
  const RowConverter converter(header, palette);
  const std::int64_t rows = header.height < 0 ? -header.height : header.height;
  const std::size_t row_length = static_cast<std::size_t>((header.width * header.bits + 31) / 32 * 4);
  const std::uint8_t* in = data.data();
  std::size_t left = data.size();
  for (std::int64_t y = 0; y < rows && left > 0; ++y) {
    const std::size_t got = std::min(left, row_length);
    // A short last row still gives the pixels it holds in full.
    const std::int64_t pixels = std::min<std::int64_t>(header.width, std::int64_t(got) * 8 / header.bits);
    converter.Convert(in, pixels, canvas.Row(y));
    left -= got;
    in += got;
  }
}

// What run-length data is drawn as: colours, three bytes a pixel, or the
// palette indices themselves, one byte a pixel.
struct ColourPixels {
  static constexpr int kBytes = 3;
  const Palette& palette;
  Colour Of(std::uint32_t index) const { return palette[index]; }
  template <typename PixelAt>
  static void Write(std::uint8_t* out, std::int64_t count, PixelAt pixel_at) {
    WriteRow(out, count, pixel_at);
  }
};

struct IndexPixels {
  static constexpr int kBytes = 1;
  std::uint8_t Of(std::uint32_t index) const { return static_cast<std::uint8_t>(index); }
  template <typename PixelAt>
  static void Write(std::uint8_t* out, std::int64_t count, PixelAt pixel_at) {
    for (std::int64_t x = 0; x < count; ++x) out[x] = pixel_at(x);
  }
};

// Run-length data at 8 or 4 bits per pixel. The cursor's row y counts from
// the bottom; x never passes the row's end, where pixels are dropped. The
// cursor only moves right within a row and up from row to row, so a run's
// four-byte stores never reach a pixel already drawn.
template <typename Pixels>
void DecodeRunLength(const Header& header, const Pixels& pixels, PixelData data, Canvas& canvas) {
  const bool four = header.compression == kCompressionRLE4;
  const std::int64_t width = header.width;
  const std::int64_t height = header.height;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint8_t* row = canvas.Row(0);
  const std::uint8_t* next = data.data();
  const std::uint8_t* const end = next + data.size();
  // Draws a run of count pixels at the cursor, pixel_at(i) the colour of its
  // i-th, and moves the cursor past them.
  auto draw = [&](std::int64_t count, auto pixel_at) {
    const std::int64_t drawn = std::min(count, width - x);
    Pixels::Write(row + Pixels::kBytes * x, drawn, pixel_at);
    x += drawn;
  };

  while (y < height && end - next >= 2) {
    const std::uint8_t count = next[0];
    const std::uint8_t value = next[1];
    next += 2;
    if (count > 0) {  // a run of one index, or of two alternating ones
      const auto even = pixels.Of(four ? value >> 4 : value);
      const auto odd = four ? pixels.Of(value & 0x0F) : even;
      // A flat area gives runs of one colour, also at 4 bits.
      if (even == odd)
        draw(count, [even](std::int64_t) { return even; });
      else
        draw(count, [=](std::int64_t i) { return (i & 1) ? odd : even; });
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      if (++y < height) row = canvas.Row(y);
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta: move right and up
      if (end - next < 2) break;
      x = std::min<std::int64_t>(x + next[0], width);
      y += next[1];
      next += 2;
      if (y < height) row = canvas.Row(y);
    } else {  // absolute run of value indices, padded to a 16-bit boundary
      const std::int64_t bytes = four ? (value + 1) / 2 : value;
      const std::int64_t held = std::min<std::int64_t>(bytes, end - next);
      // A run that the data cuts short gives the pixels it holds, and ends
      // the picture.
      const std::int64_t held_pixels = std::min<std::int64_t>(value, four ? 2 * held : held);
      const std::uint8_t* in = next;
      if (!four)
        draw(held_pixels, [&](std::int64_t i) { return pixels.Of(in[i]); });
      else
        draw(held_pixels, [&](std::int64_t i) { return pixels.Of((in[i >> 1] >> (~i & 1) * 4) & 0x0F); });
      if (held < bytes) break;
      next += bytes;
      if (bytes & 1) {
        if (next == end) break;
        ++next;
      }
    }
  }
}

// A BMP file whose headers have been read and checked: everything that can
// fail has, so that its pixels can be had without another failure.
struct Opened {
  Header header;
  Palette palette{};
  std::int64_t width = 0;
  std::int64_t height = 0;  // rows, whichever way they run
  bool run_length = false;
  std::int64_t row_length = 0;  // bytes from one uncompressed row to the next
  PixelData data;
};

// Reads and checks the headers of the BMP file in bytes, in the order that
// decides which failure a broken file gives. A picture without pixels comes
// back with a width or height of 0 (the height kept within a bitmap's side).
Opened Open(const std::uint8_t* bytes, std::size_t size) {
  FileBytes file(bytes, size);
  Opened opened;
  opened.header = ReadHeaders(file);
  const Header& header = opened.header;
  opened.palette = ReadPalette(file, header);
  Validate(header);

  opened.width = header.width;
  opened.height = header.height < 0 ? -header.height : header.height;
  // A picture without pixels encodes to nothing, whatever its other side
  // claims; only the height of the most negative header exceeds what a
  // bitmap's side holds, and is kept at the largest it holds.
  if (opened.width == 0 || opened.height == 0) {
    opened.height = std::min<std::int64_t>(opened.height, INT32_MAX);
    return opened;
  }
  CheckJPEGDimensions(opened.width, opened.height);

  if (header.data_offset >= file.Position() && header.data_offset < file.Size()) file.SetPosition(header.data_offset);
  opened.row_length = (opened.width * header.bits + 31) / 32 * 4;
  const std::uint64_t length =
      header.image_size != 0 ? header.image_size : static_cast<std::uint64_t>(opened.row_length * opened.height);
  opened.data = PixelData(file.At(file.Position()), std::min<std::uint64_t>(length, file.Size() - file.Position()));
  opened.run_length = header.compression == kCompressionRLE8 || header.compression == kCompressionRLE4;
  return opened;
}

bool HasPixels(const Opened& opened) { return opened.width != 0 && opened.height != 0; }

// Decodes the whole picture of an opened file with pixels.
TBitmap Decode(const Opened& opened) {
  const Header& header = opened.header;
  // Uncompressed data that reaches the last pixel of the last row draws every
  // pixel, so the canvas need not start black.
  const std::uint64_t full =
      static_cast<std::uint64_t>(opened.row_length * (opened.height - 1) + (opened.width * header.bits + 7) / 8);
  const auto fill =
      !opened.run_length && opened.data.size() >= full ? TPixelBuffer::Fill::kUndefined : TPixelBuffer::Fill::kZero;
  Canvas canvas(opened.width, opened.height, header.height < 0, fill);
  if (opened.run_length)
    DecodeRunLength(header, ColourPixels{opened.palette}, opened.data, canvas);
  else
    DecodeUncompressed(header, opened.palette, opened.data, canvas);
  return canvas.Finish();
}

// Decodes the BMP file in bytes, which this does not keep.
TBitmap Decode(const std::uint8_t* bytes, std::size_t size) {
  const Opened opened = Open(bytes, size);
  if (!HasPixels(opened))
    return TBitmap(static_cast<int>(opened.width), static_cast<int>(opened.height), TPixelBuffer());
  return Decode(opened);
}

// The bytes of the BMP file from the stream's position to its end, or none
// when there are no bytes at all. A memory stream's bytes are used where
// they lie; any other stream is read into copy, all of it, as the decoder
// would read it anyway. A short read is the end of the stream, as it is to
// ReadBuffer.
std::optional<PixelData> FileOf(TStream& stream, std::vector<std::uint8_t>& copy) {
  const std::int64_t position = stream.Position();
  const std::int64_t available = stream.Size() - position;
  if (available == 0) return std::nullopt;
  // A position past the end reads nothing: the file header is already short.
  if (available < 0) throw EReadError("Stream read error");
  const std::size_t size = static_cast<std::size_t>(available);
  stream.SetPosition(position + available);
  if (const auto* memory = dynamic_cast<const TMemoryStream*>(&stream))
    return PixelData(memory->Memory() + position, size);
  copy.resize(size);
  stream.SetPosition(position);
  return PixelData(copy.data(), stream.Read(copy.data(), size));
}

}  // namespace

TBitmap DecodeBMP(TStream& stream) {
  std::vector<std::uint8_t> copy;
  const std::optional<PixelData> file = FileOf(stream, copy);
  if (!file) return TBitmap();
  return Decode(file->data(), file->size());
}

struct TBMPRows::Impl {
  std::vector<std::uint8_t> copy;  // the file's bytes, unless they lie in a memory stream
  Opened opened;
  bool top_down = false;
  Samples samples = Samples::kRGB;
  std::size_t sample_bytes = 3;           // a pixel's bytes in a row
  std::optional<RowConverter> converter;  // rows converted to colours
  TBitmap decoded;                        // a run-length picture decoded whole, in colours
  TPixelBuffer indices;                   // or in palette indices
};

namespace {

// The first palette entry that is black, to stand for the pixels that no
// data reaches; -1 when there is none.
int BlackIndex(const Palette& palette) {
  const auto black = std::find(palette.begin(), palette.end(), Colour{0});
  return black == palette.end() ? -1 : static_cast<int>(black - palette.begin());
}

// Unpacks the first count indices of a row at 1 or 4 bits a pixel.
void UnpackIndices(const std::uint8_t* in, std::int64_t count, int bits, std::uint8_t* out) {
  if (bits == 1) {
    for (std::int64_t x = 0; x < count; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
  } else {
    for (std::int64_t x = 0; x < count; ++x) out[x] = (in[x >> 1] >> (~x & 1) * 4) & 0x0F;
  }
}

}  // namespace

TBMPRows::TBMPRows(TStream& stream) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  const std::optional<PixelData> file = FileOf(stream, m.copy);
  if (!file) return;
  m.opened = Open(file->data(), file->size());
  const Opened& opened = m.opened;
  if (!HasPixels(opened)) return;
  // The rows are not made whole in colours, yet a picture costs what a
  // decoded one may.
  if (static_cast<std::uint64_t>(opened.width * opened.height * 3) > kPixelBudget) throw EOutOfMemory("Out of memory");
  m.top_down = opened.header.height < 0;
  const int bits = opened.header.bits;
  if (opened.run_length) {
    // Pixels that the data does not draw are black, which needs a black
    // entry when the picture is held as indices.
    const int black = BlackIndex(opened.palette);
    if (black < 0) {
      m.decoded = Decode(opened);
      return;
    }
    Canvas canvas(opened.width, opened.height, false, TPixelBuffer::Fill::kUndefined, 1);
    std::memset(canvas.Pixels().Data(), black, canvas.Pixels().Size());
    DecodeRunLength(opened.header, IndexPixels{}, opened.data, canvas);
    m.indices = std::move(canvas.Pixels());
    m.samples = Samples::kIndexed;
    m.sample_bytes = 1;
    return;
  }
  // Palette pictures whose data reaches every pixel give their indices;
  // rows that the data cuts short need black, and take colours instead.
  const std::uint64_t full =
      static_cast<std::uint64_t>(opened.row_length * (opened.height - 1) + (opened.width * bits + 7) / 8);
  if (bits <= 8 && opened.data.size() >= full) {
    m.samples = Samples::kIndexed;
    m.sample_bytes = 1;
    return;
  }
  m.converter.emplace(opened.header, opened.palette);
  switch (m.converter->SampleOrder()) {
    case RowConverter::Order::kConverted: break;
    case RowConverter::Order::kBgr: m.samples = Samples::kBGR; break;
    case RowConverter::Order::kBgrx:
      m.samples = Samples::kBGRX;
      m.sample_bytes = 4;
      break;
  }
}

TBMPRows::~TBMPRows() = default;

int TBMPRows::Width() const noexcept { return static_cast<int>(impl_->opened.width); }
int TBMPRows::Height() const noexcept { return static_cast<int>(impl_->opened.height); }
TBMPRows::Samples TBMPRows::SampleOrder() const noexcept { return impl_->samples; }
std::size_t TBMPRows::RowSize() const noexcept {
  return impl_->sample_bytes * static_cast<std::size_t>(impl_->opened.width);
}

std::array<std::uint8_t, 3> TBMPRows::PaletteColour(int index) const noexcept {
  const Colour colour = impl_->opened.palette[static_cast<std::size_t>(index)];
  return {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
          static_cast<std::uint8_t>(colour >> 16)};
}

const std::uint8_t* TBMPRows::Row(int row, std::uint8_t* scratch) const {
  const Impl& m = *impl_;
  const Opened& opened = m.opened;
  if (opened.run_length) {
    if (m.samples == Samples::kRGB) return m.decoded.ScanLine(row);
    // The canvas turned the file's bottom-up rows the right way up.
    return m.indices.Data() + static_cast<std::size_t>(row) * RowSize();
  }
  const std::int64_t file_row = m.top_down ? row : opened.height - 1 - row;
  const auto offset = static_cast<std::uint64_t>(file_row * opened.row_length);
  const std::size_t row_size = RowSize();
  // Rows that the data does not reach are black.
  if (offset >= opened.data.size()) {
    std::memset(scratch, 0, row_size);
    return scratch;
  }
  const std::size_t got = std::min<std::uint64_t>(opened.data.size() - offset, opened.row_length);
  // A short last row still gives the pixels it holds in full; the rest are
  // black.
  const std::int64_t pixels = std::min<std::int64_t>(opened.width, std::int64_t(got) * 8 / opened.header.bits);
  const std::uint8_t* in = opened.data.data() + offset;
  if (m.samples == Samples::kIndexed) {
    // Every pixel is there (or this would give colours).
    if (opened.header.bits == 8) return in;
    UnpackIndices(in, pixels, opened.header.bits, scratch);
    return scratch;
  }
  const std::size_t drawn = m.sample_bytes * static_cast<std::size_t>(pixels);
  if (m.samples == Samples::kRGB) {
    m.converter->Convert(in, pixels, scratch);
  } else {
    if (drawn == row_size) return in;
    std::memcpy(scratch, in, drawn);
  }
  std::memset(scratch + drawn, 0, row_size - drawn);
  return scratch;
}

}  // namespace talvinor
