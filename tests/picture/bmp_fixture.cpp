/*
 * Writes BMP files from a BmpLayout byte by byte, and runs bytes through the decoder and the two
 * ways to JPEG. MakeBmp puts the parts together without checking that they fit each other, which
 * lets tests describe broken files. Decode is the base of Hex comparisons, DecodeFailure and
 * EncodeWhole, while EncodeByRows feeds its stream straight to WriteBMPAsJPEG. The helpers that
 * catch a library exception turn it into text, so that results compare as strings.
 */
#include "bmp_fixture.h"

#include <cstdio>

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "picture/jpeg.h"

namespace picture_test {

// Takes the low 16 bits only, low byte first: 0x7C00 becomes 00 7C.
std::string U16(std::uint32_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)}; }

std::string U32(std::uint32_t value) { return U16(value & 0xFFFF) + U16(value >> 16); }

std::string MakeBmp(const BmpLayout& layout) {
  std::string header = U32(layout.header_size);
  if (layout.header_size == 12) {
    header += U16(static_cast<std::uint32_t>(layout.width)) + U16(static_cast<std::uint32_t>(layout.height)) +
              U16(layout.planes) + U16(layout.bits);
  } else {
    header += U32(static_cast<std::uint32_t>(layout.width)) + U32(static_cast<std::uint32_t>(layout.height)) +
              U16(layout.planes) + U16(layout.bits) + U32(layout.compression) + U32(layout.image_size) + U32(2835) +
              U32(2835) + U32(layout.used_colours) + U32(0);
  }
  std::string masks;
  for (std::uint32_t mask : layout.masks) masks += U32(mask);
  // A larger header has its masks at byte 40, inside it, so they are cleared here to keep them
  // from being written again behind it. The resize below then fills up with zeros: 52 bytes grow
  // to 108.
  if (layout.header_size > 40) {
    header += masks;
    masks.clear();
  }
  if (header.size() < layout.header_size) header.resize(layout.header_size, '\0');

  std::string table;
  for (std::uint32_t colour : layout.palette) {
    table += static_cast<char>(colour & 0xFF);
    table += static_cast<char>(colour >> 8 & 0xFF);
    table += static_cast<char>(colour >> 16 & 0xFF);
    if (layout.header_size != 12) table += '\0';
  }
  const std::string body = header + masks + table + layout.gap;
  // The file header takes 14 bytes; with a 40-byte header and no table the pixels start at 54.
  const std::uint32_t offset = layout.data_offset.value_or(static_cast<std::uint32_t>(14 + body.size()));
  const std::uint32_t size = static_cast<std::uint32_t>(14 + body.size() + layout.pixels.size());
  return "BM" + U32(size) + U32(0) + U32(offset) + body + layout.pixels;
}

talvinor::TBitmap Decode(const std::string& bytes, std::int64_t position) {
  talvinor::TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end, so it has to be set back before loading.
  stream.SetPosition(position);
  talvinor::TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  return bitmap;
}

std::string Hex(const talvinor::TBitmap& bitmap) {
  std::string text;
  // Without the check for an empty bitmap, 0 x 5 pixels would give four bare separators instead of
  // an empty text.
  for (int y = 0; y < bitmap.Height() && !bitmap.Empty(); ++y) {
    if (y > 0) text += "|";
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Holds exactly a blank, six digits and the closing zero.
      char pixel[8];
      std::snprintf(pixel, sizeof pixel, "%s%02X%02X%02X", x > 0 ? " " : "", row[3 * x], row[3 * x + 1],
                    row[3 * x + 2]);
      text += pixel;
    }
  }
  return text;
}

std::string DecodeFailure(const std::string& bytes) {
  try {
    Decode(bytes);
    return "";
  } catch (const talvinor::Exception& e) {
    return e.Message();
  }
}

namespace {

std::string Bytes(const talvinor::TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

}  // namespace

std::string EncodeWhole(const std::string& bytes) {
  try {
    talvinor::TJPEGImage jpeg;
    jpeg.Assign(Decode(bytes));
    talvinor::TMemoryStream out;
    jpeg.SaveToStream(out);
    return Bytes(out);
  } catch (const talvinor::Exception& e) {
    // A JPEG begins with the byte FF, so this text cannot be taken for a picture.
    return "failed: " + e.Message();
  }
}

std::string EncodeByRows(const std::string& bytes) {
  try {
    talvinor::TMemoryStream in;
    in.Write(bytes.data(), bytes.size());
    in.SetPosition(0);
    talvinor::TMemoryStream out;
    talvinor::WriteBMPAsJPEG(in, out);
    return Bytes(out);
  } catch (const talvinor::Exception& e) {
    return "failed: " + e.Message();
  }
}

}  // namespace picture_test
