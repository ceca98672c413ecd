#include "picture/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
};

// 256 entries whatever the table holds: the entries it does not fill stay
// black, so every 8-bit index finds a colour.
using Palette = std::array<Rgb, 256>;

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
    palette[i] = {entry[2], entry[1], entry[0]};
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
        case 32:
          return;
        default:
          Invalid();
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
    default:
      Invalid();
  }
}

// One colour channel of a 16- or 32-bit pixel: its mask, and the widening of
// its value to 8 bits as (c * 255 + max / 2) / max.
class Channel {
 public:
  explicit Channel(std::uint32_t mask)
      : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask >> shift_) {
    // A table for the usual narrow channels (5, 6 or 8 bits) saves a division
    // per sample; wide channels divide.
    if (max_ != 0 && max_ <= 0xFFFF) {
      table_.resize(std::size_t{max_} + 1);
      for (std::uint32_t c = 0; c <= max_; ++c) table_[c] = Widen(c);
    }
  }

  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max_ == 0) return 0;
    const std::uint32_t c = (pixel & mask_) >> shift_;
    return table_.empty() ? Widen(c) : table_[c];
  }

 private:
  // c never exceeds max_, whose bits include all of c's, so the result fits.
  std::uint8_t Widen(std::uint32_t c) const {
    return static_cast<std::uint8_t>((std::uint64_t{c} * 255 + max_ / 2) / max_);
  }

  std::uint32_t mask_;
  int shift_;
  std::uint32_t max_;
  std::vector<std::uint8_t> table_;
};

// The pixel data's bytes, read in place, front to back.
class PixelData {
 public:
  PixelData(const std::uint8_t* data, std::size_t size) : next_(data), end_(data + size) {}

  // The next byte, or false at the end of the data.
  bool Next(std::uint8_t& byte) {
    if (next_ == end_) return false;
    byte = *next_++;
    return true;
  }

  const std::uint8_t* Data() const { return next_; }
  std::size_t Size() const { return static_cast<std::size_t>(end_ - next_); }

 private:
  const std::uint8_t* next_;
  const std::uint8_t* end_;
};

// Writes the decoded picture: rows are given in file order, which is bottom
// to top unless the picture is top-down.
class Canvas {
 public:
  Canvas(std::int64_t width, std::int64_t height, bool top_down)
      : width_(width),
        height_(height),
        top_down_(top_down),
        pixels_(static_cast<std::size_t>(width * height * 3)) {}

  std::uint8_t* Row(std::int64_t file_row) {
    const std::int64_t row = top_down_ ? file_row : height_ - 1 - file_row;
    return pixels_.Data() + row * width_ * 3;
  }

  TBitmap Finish() {
    return TBitmap(static_cast<int>(width_), static_cast<int>(height_), std::move(pixels_));
  }

 private:
  std::int64_t width_;
  std::int64_t height_;
  bool top_down_;
  PixelBuffer pixels_;
};

void Put(std::uint8_t* out, const Rgb& colour) {
  out[0] = colour.red;
  out[1] = colour.green;
  out[2] = colour.blue;
}

// Converts the first count pixels of one uncompressed row.
void ConvertRow(const Header& header, const Palette& palette, const std::array<Channel, 3>& channels,
                const std::uint8_t* in, std::int64_t count, std::uint8_t* out) {
  switch (header.bits) {
    case 1:
      for (std::int64_t x = 0; x < count; ++x, out += 3) Put(out, palette[(in[x >> 3] >> (7 - (x & 7))) & 1]);
      break;
    case 4:
      for (std::int64_t x = 0; x < count; ++x, out += 3)
        Put(out, palette[(x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4]);
      break;
    case 8:
      for (std::int64_t x = 0; x < count; ++x, out += 3) Put(out, palette[in[x]]);
      break;
    case 16:
      for (std::int64_t x = 0; x < count; ++x, out += 3, in += 2) {
        const std::uint32_t pixel = Le16(in);
        out[0] = channels[0](pixel);
        out[1] = channels[1](pixel);
        out[2] = channels[2](pixel);
      }
      break;
    case 24:
      for (std::int64_t x = 0; x < count; ++x, out += 3, in += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      break;
    case 32:
      for (std::int64_t x = 0; x < count; ++x, out += 3, in += 4) {
        const std::uint32_t pixel = Le32(in);
        out[0] = channels[0](pixel);
        out[1] = channels[1](pixel);
        out[2] = channels[2](pixel);
      }
      break;
  }
}

void DecodeUncompressed(const Header& header, const Palette& palette, PixelData& data, Canvas& canvas) {
  std::array<std::uint32_t, 3> masks = header.masks;
  if (!header.has_masks)
    masks = header.bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                              : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
  const std::array<Channel, 3> channels{Channel(masks[0]), Channel(masks[1]), Channel(masks[2])};

  const std::int64_t rows = header.height < 0 ? -header.height : header.height;
  const std::size_t row_length = static_cast<std::size_t>((header.width * header.bits + 31) / 32 * 4);
  const std::uint8_t* in = data.Data();
  std::size_t left = data.Size();
  for (std::int64_t y = 0; y < rows && left > 0; ++y, in += row_length) {
    const std::size_t got = std::min(left, row_length);
    // A short last row still gives the pixels it holds in full.
    const std::int64_t pixels = std::min<std::int64_t>(header.width, std::int64_t(got) * 8 / header.bits);
    ConvertRow(header, palette, channels, in, pixels, canvas.Row(y));
    left -= got;
  }
}

// Run-length data at 8 or 4 bits per pixel. The cursor's row y counts from
// the bottom; x may run past the row's end, where pixels are dropped.
void DecodeRunLength(const Header& header, const Palette& palette, PixelData& data, Canvas& canvas) {
  const bool four = header.compression == kCompressionRLE4;
  const std::int64_t width = header.width;
  const std::int64_t height = header.height;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint8_t* row = height > 0 ? canvas.Row(0) : nullptr;
  auto put = [&](std::uint8_t index) {
    if (x < width) Put(row + x * 3, palette[index]);
    // Clamping keeps x bounded however long the data runs past the row.
    x = std::min(x + 1, width);
  };
  auto next_row = [&](std::int64_t rows) {
    y += rows;
    if (y < height) row = canvas.Row(y);
  };

  std::uint8_t count, value;
  while (y < height && data.Next(count) && data.Next(value)) {
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      next_row(1);
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta: move right and up
      std::uint8_t dx, dy;
      if (!data.Next(dx) || !data.Next(dy)) break;
      x = std::min(x + dx, width);
      next_row(dy);
    } else {  // absolute run of value pixels, padded to a 16-bit boundary
      const int bytes = four ? (value + 1) / 2 : value;
      std::uint8_t byte = 0;
      bool ended = false;
      for (int i = 0; i < value && !ended; ++i) {
        if (!four) {
          ended = !data.Next(byte);
          if (!ended) put(byte);
        } else if ((i & 1) == 0) {
          ended = !data.Next(byte);
          if (!ended) put(byte >> 4);
        } else {
          put(byte & 0x0F);
        }
      }
      if (ended) break;
      if (bytes & 1) {
        std::uint8_t pad;
        if (!data.Next(pad)) break;
      }
    }
  }
}

// Decodes the BMP file in bytes, which this does not keep.
TBitmap Decode(const std::uint8_t* bytes, std::size_t size) {
  FileBytes file(bytes, size);
  const Header header = ReadHeaders(file);
  const Palette palette = ReadPalette(file, header);
  Validate(header);

  const std::int64_t width = header.width;
  const std::int64_t height = header.height < 0 ? -header.height : header.height;
  CheckJPEGDimensions(width, height);
  if (width == 0 || height == 0)
    return TBitmap(static_cast<int>(width), static_cast<int>(height), PixelBuffer());
  Canvas canvas(width, height, header.height < 0);

  if (header.data_offset >= file.Position() && header.data_offset < file.Size())
    file.SetPosition(header.data_offset);
  const std::int64_t row_length = (width * header.bits + 31) / 32 * 4;
  const std::uint64_t length =
      header.image_size != 0 ? header.image_size : static_cast<std::uint64_t>(row_length * height);
  PixelData data(file.At(file.Position()), std::min<std::uint64_t>(length, file.Size() - file.Position()));
  if (header.compression == kCompressionRLE8 || header.compression == kCompressionRLE4)
    DecodeRunLength(header, palette, data, canvas);
  else
    DecodeUncompressed(header, palette, data, canvas);
  return canvas.Finish();
}

}  // namespace

// A memory stream is decoded where its bytes lie; any other stream is read
// into memory first, all of it, as the decoder would read it anyway.
TBitmap DecodeBMP(TStream& stream) {
  const std::int64_t position = stream.Position();
  const std::int64_t available = stream.Size() - position;
  if (available == 0) return TBitmap();
  // A position past the end reads nothing: the file header is already short.
  if (available < 0) throw EReadError("Stream read error");
  const std::size_t size = static_cast<std::size_t>(available);
  stream.SetPosition(position + available);
  if (const auto* memory = dynamic_cast<const TMemoryStream*>(&stream))
    return Decode(memory->Memory() + position, size);
  std::vector<std::uint8_t> bytes(size);
  stream.SetPosition(position);
  std::size_t got = 0;
  // A stream may hand its bytes out in pieces; nothing more means the end.
  for (std::size_t n = 1; got < size && n > 0; got += n) n = stream.Read(bytes.data() + got, size - got);
  return Decode(bytes.data(), got);
}

}  // namespace talvinor
