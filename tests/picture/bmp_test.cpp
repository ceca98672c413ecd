/*
 * Checks the pixels and the failure messages of the BMP decoder, and that writing a JPEG row by
 * row gives the same bytes as decoding the whole picture first. Layouts become file bytes through
 * MakeBmp; DecodeCases feeds both the pixel test and the JPEG test, which adds run-length and
 * noise pictures. The table of failures goes through both routes too and expects one message from
 * them. Two small stream classes stand in for a source that is not in memory and a target that
 * runs full. The tests share only constants, so they can run in any order.
 */
#include "picture/bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "bmp_fixture.h"
#include "picture/jpeg.h"

namespace picture_test {
namespace {

using talvinor::TBitmap;

// Takes ints so that values above 127 can be written without a cast; each is cut to one byte.
std::string B(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// The separator goes between the copies only, so the result can be compared with a row of Hex or
// joined to one.
std::string Repeat(const std::string& hex, int times, const char* separator = " ") {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i > 0 ? separator : "") + hex;
  return text;
}

// Entry i is (i, 255 - i, i ^ 0x55): every index has its own colour.
std::vector<std::uint32_t> Palette256() {
  // Entry 200 is C8379D, as 200 ^ 0x55 is 0x9D. No entry is black, since red is 0 only in entry 0,
  // where green is 255; the JPEG test relies on that.
  std::vector<std::uint32_t> palette;
  for (std::uint32_t i = 0; i < 256; ++i) palette.push_back(i << 16 | (255 - i) << 8 | (i ^ 0x55));
  return palette;
}

// Index 0 is black, 1 red, 2 green and 3 blue. Because pixels never drawn are black as well, the
// run-length cases draw with 1 to 3.
const std::vector<std::uint32_t> kFour = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// Data is pairs of count and index, with a count of 0 starting an escape. In 2 1, 2 2, 0 0, 4 3, 0
// 1 two red and two green pixels fill the bottom row, 0 0 ends the line, four blue pixels fill the
// row above and 0 1 ends the bitmap.
BmpLayout Rle8(int width, int height, std::string data) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bits = 8;
  layout.compression = 1;
  layout.used_colours = 4;
  layout.palette = kFour;
  // Run-length files carry their data's size, as the format asks of them.
  layout.image_size = static_cast<std::uint32_t>(data.size());
  // The size has to be taken before this move, which may leave data empty.
  layout.pixels = std::move(data);
  return layout;
}

// Keeps the four colours and the size from Rle8. A run takes its two nibbles in turn: 3 0x12 draws
// the indices 1, 2, 1.
BmpLayout Rle4(int width, int height, std::string data) {
  BmpLayout layout = Rle8(width, height, std::move(data));
  layout.bits = 4;
  layout.compression = 2;
  return layout;
}

// width and height are what the bitmap must report, not what the file says: a top-down file with
// height -2 is expected as 2.
struct DecodeCase {
  const char* name;
  BmpLayout layout;
  int width;
  int height;
  std::string pixels;  // Hex(): rows from the top
};

// Changes its own copy, so a shared layout such as kRgb24 stays as it is for the next case.
BmpLayout With(BmpLayout layout, auto change) {
  change(layout);
  return layout;
}

const BmpLayout kRgb24 = With(BmpLayout{}, [](BmpLayout& s) {
  // Bottom row red, green; top row blue, white; each row padded to 8 bytes.
  s.pixels = B({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0});
});

// A case added here is checked twice, for its pixels and for equal JPEG bytes from both encoders,
// so it must be one that decodes. Short data is no failure: cut to 11 bytes, kRgb24 keeps its
// 8-byte bottom row and one pixel of the top row. In the RLE8 delta case one red pixel leaves the
// column at 1, the delta 2 1 moves to column 3 one row up, and the green pixel lands there.
std::vector<DecodeCase> DecodeCases() {
  return {
      {"24 bits, bottom-up, padded rows", kRgb24, 2, 2, "0000FF FFFFFF|FF0000 00FF00"},
      {"24 bits, top-down", With(kRgb24, [](BmpLayout& s) { s.height = -2; }), 2, 2, "FF0000 00FF00|0000FF FFFFFF"},
      {"1 bit, width 3",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 3, s.bits = 1, s.used_colours = 2, s.palette = {0x112233, 0xAABBCC};
              // The highest bit is the leftmost pixel. 0xA0 begins 101 and is the bottom row, 0x60
              // begins 011 and is the top row; each row is padded to 4 bytes.
              s.pixels = B({0xA0, 0, 0, 0, 0x60, 0, 0, 0});
            }),
       3, 2, "112233 AABBCC AABBCC|AABBCC 112233 AABBCC"},
      {"4 bits",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 3, s.height = 1, s.bits = 4, s.used_colours = 3;
              // The high nibble comes first: 0x12 gives entries 1 and 2, and the third pixel is
              // the high nibble of the next byte.
              s.palette = {0x101010, 0x202020, 0x303030}, s.pixels = B({0x12, 0x00, 0, 0});
            }),
       3, 1, "202020 303030 101010"},
      {"8 bits, an index past the used colours is black",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 3, s.height = 1, s.bits = 8, s.used_colours = 2;
              // Index 7 lies past the two entries and must give black, not bytes from behind the
              // table.
              s.palette = {0xFF0000, 0x00FF00}, s.pixels = B({1, 0, 7, 0});
            }),
       3, 1, "00FF00 FF0000 000000"},
      {"8 bits, a used-colour count of 0 means 256 entries",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 2, s.height = 1, s.bits = 8, s.palette = Palette256(), s.pixels = B({200, 255, 0, 0});
            }),
       2, 1, "C8379D FF00AA"},
      {"core header, 3-byte table entries",
       With(BmpLayout{},
            [](BmpLayout& s) {
              // Entry 3 is 03FC56 and entry 4 is 04FB51. A reader taking 4 bytes for each entry
              // would miss both.
              s.header_size = 12, s.height = 1, s.bits = 8, s.palette = Palette256(), s.pixels = B({3, 4, 0, 0});
            }),
       2, 1, "03FC56 04FB51"},
      {"16 bits, 5-5-5 without bit fields; the top bit is unused",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 4, s.height = 1, s.bits = 16;
              // 0xC210 has its top bit set and 16 in each channel; 16 * 255 / 31 is 131.6, rounded
              // to 132 or 0x84. A blue of 1 gives 8.2 and so 08.
              s.pixels = U16(0x7C00) + U16(0x03E0) + U16(0x0001) + U16(0xC210);
            }),
       4, 1, "FF0000 00FF00 000008 848484"},
      {"16 bits, 5-6-5 bit fields",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 3, s.height = 1, s.bits = 16, s.compression = 3, s.masks = {0xF800, 0x07E0, 0x001F};
              // Green has six bits here: 0x0020 is 1 of 63, and 255 / 63 rounds to 4. The last
              // U16(0) pads the 6 bytes of the row to 8.
              s.pixels = U16(0x07E0) + U16(0x0020) + U16(0xF81F) + U16(0);
            }),
       3, 1, "00FF00 000400 FF00FF"},
      {"16 bits, a 108-byte header carries the masks",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.header_size = 108, s.width = 1, s.height = 1, s.bits = 16, s.compression = 3;
              // MakeBmp puts these masks inside the 108 bytes; a decoder looking for them behind
              // the header would read pixel data instead.
              s.masks = {0xF800, 0x07E0, 0x001F}, s.pixels = U16(0xF81F) + U16(0);
            }),
       1, 1, "FF00FF"},
      {"32 bits without bit fields: B, G, R, unused",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.height = 1, s.bits = 32, s.pixels = B({1, 2, 3, 255, 0x10, 0x20, 0x30, 0});
            }),
       2, 1, "030201 302010"},
      {"32 bits, 10-bit fields widen with rounding",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 1, s.height = 1, s.bits = 32, s.compression = 3;
              // Red is 1023 of 1023, so FF. Green is 512, and 512 * 255 / 1023 is 127.6, rounded
              // up to 0x80. Blue is 1, which rounds to 0.
              s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF}, s.pixels = U32(0x3FF80001);
            }),
       1, 1, "FF8000"},
      {"32 bits, 8-8-8 bit fields in B, G, R order, bottom-up",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.bits = 32, s.compression = 3, s.masks = {0xFF0000, 0x00FF00, 0x0000FF};
              // The FF in the second pixel's top byte is outside the masks and must not change its
              // colour.
              s.pixels = U32(0x010203) + U32(0xFF040506) + U32(0x0A0B0C) + U32(0x0D0E0F);
            }),
       2, 2, "0A0B0C 0D0E0F|010203 040506"},
      {"32 bits, bit fields in R, G, B byte order",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.height = 1, s.bits = 32, s.compression = 3, s.masks = {0x0000FF, 0x00FF00, 0xFF0000};
              // Red is the lowest byte in these masks, so 0x010203 comes out as 030201.
              s.pixels = U32(0x010203) + U32(0xFF040506);
            }),
       2, 1, "030201 060504"},
      {"32 bits, a 24-bit channel widens by division",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.height = 1, s.bits = 32, s.compression = 3, s.masks = {0xFFFFFF00, 0, 0x000000FF};
              // Red is 0x800000 of 0xFFFFFF, just over one half, and rounds to 0x80. The green
              // mask is 0 and gives 00; blue is a full byte and passes unchanged.
              s.pixels = U32(0x80000001) + U32(0xFFFFFFFE);
            }),
       2, 1, "800001 FF00FE"},
      {"16 bits, 4-4-4 bit fields, bottom-up",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.bits = 16, s.compression = 3, s.masks = {0x0F00, 0x00F0, 0x000F};
              // 0x0F84 splits into F, 8 and 4, which widen to FF, 88 and 44. It is the first pixel
              // stored and so stands in the bottom row.
              s.pixels = U16(0x0F84) + U16(0x0001) + U16(0x0F00) + U16(0x00F0);
            }),
       2, 2, "FF0000 00FF00|FF8844 000011"},
      {"16 bits, a mask wider than the pixel",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 1, s.height = 1, s.bits = 16, s.compression = 3, s.masks = {0xFFFFF, 0, 0x8000};
              // The red mask has 20 bits but the pixel gives only 16 of them: 65535 * 255 /
              // 1048575 is 15.9, so 0x10. Blue is a single bit, which is either 00 or FF.
              s.pixels = U16(0xFFFF) + U16(0);
            }),
       1, 1, "1000FF"},
      {"32 bits, zero masks give black",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 1, s.height = 1, s.bits = 32, s.compression = 3, s.masks = {0, 0, 0};
              s.pixels = U32(0xFFFFFFFF);
            }),
       1, 1, "000000"},
      {"24 bits behind an unused colour table",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 1, s.height = 1, s.used_colours = 2, s.palette = {0x123456, 0x654321};
              // The two table entries take 8 bytes before the pixels even though 24-bit pixels do
              // not use them.
              s.pixels = B({0, 0, 255, 0});
            }),
       1, 1, "FF0000"},
      {"the data offset skips a gap after the table",
       With(BmpLayout{},
            [](BmpLayout& s) {
              // The data offset is 14 + 40 + 4 = 58. Reading from 54 would take the letters of the
              // gap for a colour.
              s.width = 1, s.height = 1, s.gap = "JUNK", s.pixels = B({0, 0, 255, 0});
            }),
       1, 1, "FF0000"},
      {"a data offset of 0 means right after the table",
       With(BmpLayout{},
            [](BmpLayout& s) {
              s.width = 1, s.height = 1, s.data_offset = 0, s.pixels = B({0, 0, 255, 0});
            }),
       1, 1, "FF0000"},
      {"a data offset into the headers means right after the table",
       With(BmpLayout{},
            [](BmpLayout& s) {
              // 20 lies within the first 54 bytes, which the headers fill.
              s.width = 1, s.height = 1, s.data_offset = 20, s.pixels = B({0, 0, 255, 0});
            }),
       1, 1, "FF0000"},
      {"a data offset past the end means right after the table",
       With(BmpLayout{},
            [](BmpLayout& s) {
              // The whole file has only 58 bytes.
              s.width = 1, s.height = 1, s.data_offset = 5000, s.pixels = B({0, 0, 255, 0});
            }),
       1, 1, "FF0000"},
      {"short pixel data: the pixels it holds, then black", With(kRgb24, [](BmpLayout& s) { s.pixels.resize(11); }), 2,
       2, "0000FF 000000|FF0000 00FF00"},
      {"pixel data without the last row's padding draws every pixel",
       With(kRgb24, [](BmpLayout& s) { s.pixels.resize(14); }), 2, 2, "0000FF FFFFFF|FF0000 00FF00"},
      {"the header's image size bounds the pixel data", With(kRgb24, [](BmpLayout& s) { s.image_size = 8; }), 2, 2,
       "000000 000000|FF0000 00FF00"},
      {"RLE8 runs, end of line, end of bitmap", Rle8(4, 2, B({2, 1, 2, 2, 0, 0, 4, 3, 0, 1})), 4, 2,
       Repeat("0000FF", 4) + "|FF0000 FF0000 00FF00 00FF00"},
      {"RLE8 absolute run of odd length, padded", Rle8(4, 2, B({0, 3, 1, 2, 3, 0, 1, 1, 0, 1})), 4, 2,
       Repeat("000000", 4) + "|FF0000 00FF00 0000FF FF0000"},
      {"RLE8 delta skips pixels, which stay black", Rle8(4, 2, B({1, 1, 0, 2, 2, 1, 1, 2, 0, 1})), 4, 2,
       "000000 000000 000000 00FF00|FF0000 000000 000000 000000"},
      {"RLE8 run past the row's end is dropped, not wrapped", Rle8(4, 2, B({6, 1, 1, 2, 0, 1})), 4, 2,
       Repeat("000000", 4) + "|" + Repeat("FF0000", 4)},
      {"RLE8 absolute run past the row's end", Rle8(2, 1, B({0, 5, 1, 2, 3, 3, 3, 0, 0, 1})), 2, 1, "FF0000 00FF00"},
      {"RLE8 rows past the picture's top are dropped", Rle8(4, 2, B({4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 3, 0, 1})),
       4, 2, Repeat("00FF00", 4) + "|" + Repeat("FF0000", 4)},
      {"RLE8 delta past the picture", Rle8(4, 2, B({0, 2, 0, 5, 4, 1, 0, 2, 200, 0, 4, 1})), 4, 2,
       Repeat("000000", 4) + "|" + Repeat("000000", 4)},
      {"RLE8 delta past the row's end", Rle8(4, 1, B({0, 2, 250, 0, 4, 1, 0, 0, 4, 1})), 4, 1, Repeat("000000", 4)},
      {"RLE8 data that ends early", Rle8(4, 2, B({4, 1, 2})), 4, 2, Repeat("000000", 4) + "|" + Repeat("FF0000", 4)},
      {"RLE8 absolute run that ends early", Rle8(4, 1, B({0, 4, 2, 2})), 4, 1, "00FF00 00FF00 000000 000000"},
      {"RLE8 with image size 0 reads at most the row length times the height",
       With(Rle8(4, 2, B({0, 2, 0, 0, 0, 2, 0, 0, 4, 1, 0, 1})), [](BmpLayout& s) { s.image_size = 0; }), 4, 2,
       Repeat("000000", 4) + "|" + Repeat("000000", 4)},
      {"RLE4 runs alternate nibbles; absolute runs", Rle4(4, 2, B({3, 0x12, 0, 0, 0, 3, 0x12, 0x30, 1, 0x30, 0, 1})), 4,
       2, "FF0000 00FF00 0000FF 0000FF|FF0000 00FF00 FF0000 000000"},
      {"RLE4 run of one index in both nibbles", Rle4(5, 1, B({5, 0x22, 0, 1})), 5, 1, Repeat("00FF00", 5)},
      {"RLE4 absolute run that ends early gives both nibbles of its last byte", Rle4(4, 1, B({0, 4, 0x12})), 4, 1,
       "FF0000 00FF00 000000 000000"},
      {"RLE4 absolute run of 3 bytes, padded", Rle4(6, 1, B({0, 5, 0x12, 0x31, 0x20, 0, 1, 0x30, 0, 1})), 6, 1,
       "FF0000 00FF00 0000FF FF0000 00FF00 0000FF"},
      {"zero width: an empty bitmap", With(BmpLayout{}, [](BmpLayout& s) { s.width = 0, s.height = 5; }), 0, 5, ""},
      {"zero height: an empty bitmap", With(BmpLayout{}, [](BmpLayout& s) { s.width = 7, s.height = 0; }), 7, 0, ""},
      {"zero width and taller than JPEG takes: still an empty bitmap",
       With(BmpLayout{}, [](BmpLayout& s) { s.width = 0, s.height = 70000; }), 0, 70000, ""},
  };
}

TEST(DecodeBMP, DecodesEachKindToItsPixels) {
  for (const DecodeCase& c : DecodeCases()) {
    TBitmap bitmap;
    // ASSERT ends the test at the first case that throws; the comparisons below let the later
    // cases run on.
    ASSERT_NO_THROW(bitmap = Decode(MakeBmp(c.layout))) << c.name;
    EXPECT_EQ(bitmap.Width(), c.width) << c.name;
    EXPECT_EQ(bitmap.Height(), c.height) << c.name;
    EXPECT_EQ(Hex(bitmap), c.pixels) << c.name;
  }
}

TEST(DecodeBMP, NoBytesGiveAnEmptyBitmapAndPositionStartsTheFile) {
  TBitmap empty = Decode("");
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_EQ(empty.Height(), 0);
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.Pixels(), nullptr);
  // A position right at the end counts as no bytes and gives an empty bitmap, without an
  // exception; a position past the end is a read error, as FailureKindsAndAPositionPastTheEnd
  // checks.
  EXPECT_TRUE(Decode("12345678", 8).Empty());

  // The data offset counts from the file's first byte, not the stream's.
  const std::string file = MakeBmp(With(BmpLayout{}, [](BmpLayout& s) {
    // The gap makes the offset count: without it, pixels read from right after the table would be
    // the same ones and a wrong offset would go unseen.
    s.width = 1, s.height = 1, s.gap = "JUNK", s.pixels = B({0, 0, 255, 0});
  }));
  // The offset 58 has to lead to byte 66 of the stream.
  EXPECT_EQ(Hex(Decode("8 bytes!" + file, 8)), "FF0000");
}

// Cuts the finished file, so the header still describes the whole picture and just the bytes run
// out.
std::string Prefix(const BmpLayout& layout, std::size_t length) { return MakeBmp(layout).substr(0, length); }

TEST(DecodeBMP, FailsWithTheExactMessage) {
  const std::string read_error = "Stream read error";
  const std::string invalid = "Bitmap image is not valid";
  // Built from the constant in jerror.h, so the expected text follows the number of the library
  // compiled against.
  const std::string too_big = "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG);
  const std::string out_of_memory = "Out of memory";
  // The lengths used with these three layouts stop one byte short of a part: 11 of the 12 bytes of
  // masks or of a core header, 1023 of the 1024 bytes of a table, and 767 of 768 for a core table.
  const BmpLayout masked = With(BmpLayout{}, [](BmpLayout& s) { s.bits = 32, s.compression = 3, s.masks = {1, 2, 3}; });
  const BmpLayout core = With(BmpLayout{}, [](BmpLayout& s) { s.header_size = 12; });
  const BmpLayout pal8 = With(BmpLayout{}, [](BmpLayout& s) { s.bits = 8, s.palette = Palette256(); });
  // The file gets no pixels at all. Since short pixel data is no failure, the message has to come
  // from the checks on the size.
  auto sized = [](std::int32_t width, std::int32_t height) {
    return MakeBmp(With(BmpLayout{}, [&](BmpLayout& s) { s.width = width, s.height = height; }));
  };
  auto layout = [](auto change) { return MakeBmp(With(BmpLayout{}, change)); };
  // Where bytes are patched, offset 14 is the header size, the first field behind the file header,
  // and offset 30 is the low byte of the compression, 16 bytes further on.
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"one byte of the file header", "B", read_error},
      {"file header cut short", Prefix(BmpLayout{}, 13), read_error},
      {"header size cut short", Prefix(BmpLayout{}, 16), read_error},
      {"information header cut short", Prefix(BmpLayout{}, 14 + 39), read_error},
      {"core header cut short", Prefix(core, 14 + 11), read_error},
      {"masks cut short", Prefix(masked, 14 + 40 + 11), read_error},
      {"colour table cut short", Prefix(pal8, 14 + 40 + 1023), read_error},
      {"core colour table cut short",
       Prefix(With(core, [](BmpLayout& s) { s.bits = 8, s.palette = Palette256(); }), 14 + 12 + 767), read_error},
      {"a used-colour count far past the data", layout([](BmpLayout& s) { s.used_colours = 0x12341234; }), read_error},
      {"a header size far past the data", MakeBmp(BmpLayout{}).replace(14, 4, U32(0xFFFFFFF0)), read_error},
      {"not BM", "BA" + MakeBmp(BmpLayout{}).substr(2), invalid},
      {"2 planes", layout([](BmpLayout& s) { s.planes = 2; }), invalid},
      {"0 planes", layout([](BmpLayout& s) { s.planes = 0; }), invalid},
      {"header size 0", "BM" + U32(100) + U32(0) + U32(0) + U32(0) + std::string(40, '\0'), invalid},
      {"header size 20", "BM" + U32(100) + U32(0) + U32(0) + U32(20) + std::string(40, '\0'), invalid},
      {"negative width", sized(-1, 1), invalid},
      {"0 bits", layout([](BmpLayout& s) { s.bits = 0; }), invalid},
      {"2 bits", layout([](BmpLayout& s) { s.bits = 2; }), invalid},
      {"30000 bits", layout([](BmpLayout& s) { s.bits = 30000; }), invalid},
      {"JPEG compression", layout([](BmpLayout& s) { s.compression = 4; }), invalid},
      {"alpha bit fields", layout([](BmpLayout& s) { s.bits = 32, s.compression = 6; }), invalid},
      {"bit fields at 24 bits", layout([](BmpLayout& s) {
         s.compression = 3, s.masks = {1, 2, 3};
       }),
       invalid},
      {"bit fields at 8 bits", MakeBmp(With(pal8, [](BmpLayout& s) { s.compression = 3; })), invalid},
      {"RLE8 at 4 bits", MakeBmp(Rle4(4, 1, "")).replace(30, 1, "\x01"), invalid},
      {"RLE4 at 8 bits", MakeBmp(Rle8(4, 1, "")).replace(30, 1, "\x02"), invalid},
      {"RLE8 top-down", MakeBmp(Rle8(4, -1, B({0, 1}))), invalid},
      {"3,000,000 x 2,000,000", sized(3000000, 2000000), too_big},
      {"one column wider than JPEG takes", sized(65501, 1), too_big},
      {"one row taller than JPEG takes, top-down", sized(1, -65501), too_big},
      {"the most negative height", sized(1, INT32_MIN), too_big},
      {"10,000 x 10,000: within JPEG's limit, past the budget", sized(10000, 10000), out_of_memory},
      {"65500 x 65500", sized(65500, 65500), out_of_memory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFailure(c.bytes), c.message) << c.name;
    // The route by rows must refuse the same files with the same words, also those refused for
    // their size, although it does not build a bitmap first.
    EXPECT_EQ(EncodeByRows(c.bytes), "failed: " + c.message) << c.name;
  }
}

// A stream that is not a memory stream.
class StringStream final : public talvinor::TStream {
 public:
  explicit StringStream(std::string bytes, std::int64_t position) : bytes_(std::move(bytes)), position_(position) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // Also covers a position past the end, where the subtraction below would go negative and turn
    // into a huge count, and copy would throw.
    if (position_ >= Size()) return 0;
    const std::size_t n = std::min(count, static_cast<std::size_t>(Size() - position_));
    bytes_.copy(static_cast<char*>(buffer), n, static_cast<std::size_t>(position_));
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  // Loading may only read its source, so a write is reported as a test failure.
  void Write(const void*, std::size_t) override { ADD_FAILURE() << "the decoder writes"; }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override { position_ = position; }

 private:
  std::string bytes_;
  std::int64_t position_;
};

TEST(DecodeBMP, AnyStreamDecodesAsAMemoryStreamDoes) {
  const std::string rle = MakeBmp(Rle8(4, 2, B({2, 1, 2, 2, 0, 0, 4, 3, 0, 1})));
  // The third file keeps 5 bytes of pixels, one pixel and part of the next, so that the stream
  // ends within a row. All three start at byte 8, which shows that offsets are taken from the
  // starting position here too.
  for (const std::string& file : {MakeBmp(kRgb24), rle, Prefix(kRgb24, 14 + 40 + 5)}) {
    StringStream stream("8 bytes!" + file, 8);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(Hex(bitmap), Hex(Decode(file))) << Hex(Decode(file));
  }
  for (const std::string& file : {MakeBmp(kRgb24), rle, Prefix(kRgb24, 14 + 40 + 5)}) {
    StringStream stream("8 bytes!" + file, 8);
    talvinor::TMemoryStream out;
    talvinor::WriteBMPAsJPEG(stream, out);
    // EXPECT_TRUE on a comparison keeps the JPEG bytes out of the message when they differ.
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size())) ==
                EncodeWhole(file));
  }
  // 6 of the 14 bytes of the file header.
  StringStream short_header("BM" + U32(0), 0);
  TBitmap bitmap;
  EXPECT_THROW(bitmap.LoadFromStream(short_header), talvinor::EReadError);
  StringStream nothing("12345678", 8);
  // With no bytes left the load succeeds and leaves the bitmap empty, even after the failed load
  // before it.
  bitmap.LoadFromStream(nothing);
  EXPECT_TRUE(bitmap.Empty());
}

// Samples from a fixed pseudo-random sequence, so that every colour and
// every block of the JPEG differs.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on each run. The result
    // comes from the upper bits, because the low bits of such a generator repeat after few steps.
    seed = seed * 1103515245 + 12345;
    byte = static_cast<char>(seed >> 23);
  }
  return bytes;
}

TEST(WriteBMPAsJPEG, GivesTheBytesOfTheWholePicture) {
  std::vector<std::pair<std::string, std::string>> files;
  // The pictures with zero width or height are among these, so they too must encode without a
  // failure.
  for (const DecodeCase& c : DecodeCases()) files.emplace_back(c.name, MakeBmp(c.layout));
  // Run-length pictures whose delta and early end of line leave black
  // pixels: with a black entry (not the first) to stand for them, and with
  // none, which takes colours instead of indices.
  std::vector<std::uint32_t> with_black = Palette256();
  // Palette256 has no black of its own, so this is the one entry that can stand for pixels not
  // drawn.
  with_black[200] = 0x000000;
  for (const auto& [palette_name, palette] :
       {std::pair{"a black entry", with_black}, std::pair{"no black entry", Palette256()}}) {
    // Three pixels, then a delta of 1 right and 1 up, two pixels from column 4, a full row, and
    // two pixels of the fourth row. The rest of those rows and the whole top row are never drawn.
    BmpLayout rle8 = Rle8(7, 5, B({3, 5, 0, 2, 1, 1, 2, 7, 0, 0, 7, 9, 0, 0, 2, 250, 0, 1}));
    BmpLayout rle4 = Rle4(7, 5, B({3, 0x5A, 0, 2, 1, 1, 2, 0x7C, 0, 0, 7, 0x91, 0, 1}));
    for (BmpLayout* layout : {&rle8, &rle4}) {
      layout->palette = palette;
      // At 4 bits this cuts entry 200 off, so both palettes become the same 16 colours.
      layout->palette.resize(layout->bits == 4 ? 16 : 256);
      // Rle8 set this to 4; 0 means the full table for the bit count, as the palette now has.
      layout->used_colours = 0;
    }
    // At 4 bits the table has no black entry, but the indices past it are
    // black.
    files.emplace_back(std::string("RLE8 with ") + palette_name, MakeBmp(rle8));
    files.emplace_back(std::string("RLE4 with ") + palette_name, MakeBmp(rle4));
  }
  // Sizes that are not whole blocks, each kind of row, both directions, and
  // data that runs out within a row or before the last rows.
  struct Kind {
    const char* name;
    std::uint16_t bits;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
  } kinds[] = {
      {"24 bits", 24, 0, {}},
      {"32 bits", 32, 0, {}},
      {"32 bits, 8-8-8 bit fields", 32, 3, {0xFF0000, 0x00FF00, 0x0000FF}},
      {"32 bits, other bit fields", 32, 3, {0x0000FF, 0x00FF00, 0xFF0000}},
      {"16 bits", 16, 0, {}},
      {"16 bits, 5-6-5", 16, 3, {0xF800, 0x07E0, 0x001F}},
      {"8 bits", 8, 0, {}},
      {"4 bits", 4, 0, {}},
      {"1 bit", 1, 0, {}},
  };
  // Nine kinds, two directions and three cuts make 54 pictures.
  for (const Kind& kind : kinds)
    for (const int height : {37, -37})
      for (const int cut : {0, 2, -1}) {
        BmpLayout layout;
        layout.width = 43, layout.height = height, layout.bits = kind.bits;
        layout.compression = kind.compression, layout.masks = kind.masks;
        // Gives 256, 16 or 2 entries, the full table for each depth.
        if (kind.bits <= 8) layout.palette = Palette256(), layout.palette.resize(std::size_t{1} << kind.bits);
        // Rows are rounded up to 4 bytes: at 24 bits 43 pixels are 1032 bits, and 1063 / 32 * 4
        // gives 132 bytes; at 1 bit a row takes 8.
        const std::size_t row = (43 * std::size_t{kind.bits} + 31) / 32 * 4;
        layout.pixels = Noise(row * 37, kind.bits);
        // 2 bytes short end the data in the middle of a pixel; -1 stands for
        // five and a half rows short.
        const std::size_t short_by = cut >= 0 ? static_cast<std::size_t>(cut) : row * 5 + row / 2;
        layout.pixels.resize(layout.pixels.size() - short_by);
        files.emplace_back(std::string(kind.name) + ", height " + std::to_string(height) + ", " +
                               std::to_string(short_by) + " bytes short",
                           MakeBmp(layout));
      }
  for (const auto& [name, file] : files) {
    const std::string whole = EncodeWhole(file);
    // Needed because two equal failures would pass the comparison below.
    EXPECT_EQ(whole.rfind("failed: ", 0), std::string::npos) << name << ": " << whole;
    EXPECT_TRUE(EncodeByRows(file) == whole) << name;
  }
}

// A stream that takes limit bytes and then fails as a full memory stream
// does.
class FullStream final : public talvinor::TStream {
 public:
  explicit FullStream(std::size_t limit) : limit_(limit) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  void Write(const void*, std::size_t count) override {
    // size_ never exceeds limit_, so the subtraction cannot wrap. A block that does not fit is
    // refused whole and leaves size_ unchanged.
    if (count > limit_ - size_) throw talvinor::EOutOfMemory("Out of memory");
    size_ += count;
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(size_); }
  std::int64_t Position() const override { return Size(); }
  // Ignored: the class counts bytes as they come and does not keep them.
  void SetPosition(std::int64_t) override {}

 private:
  std::size_t limit_;
  std::size_t size_ = 0;
};

TEST(WriteBMPAsJPEG, AFailedWriteIsTheStreamsFailure) {
  BmpLayout layout;
  layout.width = 64, layout.height = 64;
  // 64 pixels of 3 bytes are 192 bytes a row, already a multiple of 4, so the rows need no
  // padding.
  layout.pixels = Noise(64 * 64 * 3, 7);
  const std::string file = MakeBmp(layout);
  const std::size_t size = EncodeWhole(file).size();
  // Room for nothing, for 100 bytes, and for all but the last byte, so that the failure comes at
  // the start, early on and at the very end.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{100}, size - 1}) {
    talvinor::TMemoryStream in;
    in.Write(file.data(), file.size());
    in.SetPosition(0);
    FullStream out(limit);
    // The stream's own exception type must come through the encoder, not one for a JPEG failure.
    EXPECT_THROW(talvinor::WriteBMPAsJPEG(in, out), talvinor::EOutOfMemory) << limit;
  }
  talvinor::TMemoryStream in;
  in.Write(file.data(), file.size());
  in.SetPosition(0);
  // A target with exactly enough room succeeds, which also shows that no byte more is written.
  FullStream out(size);
  talvinor::WriteBMPAsJPEG(in, out);
  EXPECT_EQ(out.Size(), static_cast<std::int64_t>(size));
}

TEST(DecodeBMP, FailureKindsAndAPositionPastTheEnd) {
  talvinor::TMemoryStream stream;
  stream.Write("1234", 4);
  stream.SetPosition(8);
  TBitmap bitmap;
  EXPECT_THROW(bitmap.LoadFromStream(stream), talvinor::EReadError);
  // The two texts differ only in their first letter: behind BM the decoder goes on and runs out of
  // data, while XM is refused as an invalid graphic.
  EXPECT_THROW(Decode("BMxxxxxxxxxxxxxxxx"), talvinor::EReadError);
  EXPECT_THROW(Decode("XMxxxxxxxxxxxxxxxx"), talvinor::EInvalidGraphic);
  // Loading a bitmap alone already applies the size limit of JPEG, before an encoder is involved.
  EXPECT_THROW(Decode(MakeBmp(With(BmpLayout{}, [](BmpLayout& s) { s.width = 70000; }))), talvinor::EJPEG);
  EXPECT_THROW(Decode(MakeBmp(With(BmpLayout{}, [](BmpLayout& s) { s.width = 10000, s.height = 10000; }))),
               talvinor::EOutOfMemory);
}

TEST(TBitmap, AFailedLoadKeepsThePictureAndCopiesSharePixels) {
  talvinor::TMemoryStream stream;
  const std::string good = MakeBmp(kRgb24);
  stream.Write(good.data(), good.size());
  stream.SetPosition(0);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  const TBitmap copy = bitmap;
  // Comparing addresses shows that a copy takes no pixels of its own.
  EXPECT_EQ(copy.Pixels(), bitmap.Pixels());

  stream.Clear();
  stream.Write("BM", 2);
  stream.SetPosition(0);
  // The load fails within the file header, and the old picture must still be there: the bitmap may
  // change only once decoding has succeeded.
  EXPECT_THROW(bitmap.LoadFromStream(stream), talvinor::EReadError);
  EXPECT_EQ(Hex(bitmap), "0000FF FFFFFF|FF0000 00FF00");

  // Loading anew leaves the copy's pixels as they were.
  const std::string other = MakeBmp(With(kRgb24, [](BmpLayout& s) { s.height = -2; }));
  stream.Clear();
  stream.Write(other.data(), other.size());
  stream.SetPosition(0);
  // The new picture must go into a buffer of its own, since writing into the old one would change
  // copy as well.
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(Hex(bitmap), "FF0000 00FF00|0000FF FFFFFF");
  EXPECT_EQ(Hex(copy), "0000FF FFFFFF|FF0000 00FF00");
}

TEST(TBitmap, RefusesPixelsThatDoNotCoverItsSize) {
  // Pixels in memory have no row padding: 2 x 2 takes 2 * 2 * 3 = 12 bytes, unlike the 16 of the
  // file, so 11 are too few. With a width of 0 an empty buffer is enough.
  EXPECT_THROW(TBitmap(2, 2, talvinor::TPixelBuffer(11)), talvinor::EInvalidGraphic);
  EXPECT_THROW(TBitmap(-1, 2, talvinor::TPixelBuffer()), talvinor::EInvalidGraphic);
  EXPECT_NO_THROW(TBitmap(2, 2, talvinor::TPixelBuffer(12)));
  EXPECT_NO_THROW(TBitmap(0, 9, talvinor::TPixelBuffer()));
}

}  // namespace
}  // namespace picture_test
