// Every species picture is stored in the graphic-field layout around a
// well-formed BMP file, the pictures cover every BMP kind the decoder must
// read, and an independent reader (netpbm's bmptopnm) decodes each one to
// exactly the pixels that were drawn, kept beside it as a PPM.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "sample_database.h"

namespace sample_test {
namespace {

std::uint32_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1))
                                                                               << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
std::int32_t I32(const std::string& b, std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); }

// What the headers of a BMP file say, read independently of the writer.
struct BmpFacts {
  std::uint32_t file_size = 0, pixel_offset = 0, header_size = 0;
  std::int32_t width = 0, height = 0;
  std::uint32_t planes = 0, bits = 0, compression = 0, image_size = 0, colours_used = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  std::uint32_t masks_size = 0, table_entries = 0, entry_size = 0;
};

BmpFacts ReadFacts(const std::string& bmp) {
  BmpFacts f;
  f.file_size = U32(bmp, 2);
  f.pixel_offset = U32(bmp, 10);
  f.header_size = U32(bmp, 14);
  if (f.header_size == 12) {
    f.width = static_cast<std::int32_t>(U16(bmp, 18));
    f.height = static_cast<std::int32_t>(U16(bmp, 20));
    f.planes = U16(bmp, 22);
    f.bits = U16(bmp, 24);
    f.entry_size = 3;
    f.table_entries = f.bits <= 8 ? 1u << f.bits : 0;
    return f;
  }
  f.width = I32(bmp, 18);
  f.height = I32(bmp, 22);
  f.planes = U16(bmp, 26);
  f.bits = U16(bmp, 28);
  f.compression = U32(bmp, 30);
  f.image_size = U32(bmp, 34);
  f.colours_used = U32(bmp, 46);
  f.entry_size = 4;
  f.table_entries = f.colours_used != 0 ? f.colours_used : (f.bits <= 8 ? 1u << f.bits : 0);
  if (f.compression == 3) {
    // Masks follow a 40-byte header and sit inside the larger ones.
    for (int i = 0; i < 3; ++i) f.masks[i] = U32(bmp, 54 + 4 * static_cast<std::size_t>(i));
    if (f.header_size == 40) f.masks_size = 12;
  }
  return f;
}

std::string KindOf(const BmpFacts& f) {
  if (f.header_size == 12) return "core header";
  if (f.header_size == 108) return "108-byte header";
  if (f.header_size == 124) return "124-byte header";
  if (f.compression == 1) return "RLE8";
  if (f.compression == 2) return "RLE4";
  if (f.compression == 3 && f.bits == 16 && f.masks[0] == 0xF800 && f.masks[1] == 0x07E0 && f.masks[2] == 0x001F) {
    return "5-6-5 bit fields";
  }
  if (f.compression != 0) return "other";
  if (f.bits == 8 && f.height < 0) return "top-down";
  return std::to_string(f.bits) + "-bit";
}

// Walks a run-length encoded pixel stream: every row holds exactly `width`
// pixels and ends with end-of-line, the last with end-of-bitmap, which ends
// the stream; absolute runs are padded to 16 bits. Returns what is wrong, or
// the empty text; counts the absolute runs.
std::string CheckRleStream(const std::string& data, std::int32_t width, std::int32_t height, std::uint32_t bits,
                           int& absolute_runs) {
  std::size_t at = 0;
  std::int64_t x = 0, row = 0;
  while (at + 2 <= data.size()) {
    const auto count = static_cast<unsigned char>(data[at]), code = static_cast<unsigned char>(data[at + 1]);
    at += 2;
    if (count > 0) {
      x += count;
    } else if (code == 0) {
      if (x != width) return "row " + std::to_string(row) + " ends after " + std::to_string(x) + " pixels";
      x = 0;
      if (++row >= height) return "end-of-line after the last row";
    } else if (code == 1) {
      if (x != width || row != height - 1) return "end-of-bitmap before the last row is complete";
      if (at != data.size()) return "bytes after end-of-bitmap";
      return "";
    } else if (code == 2) {
      return "delta escape";
    } else {
      const std::size_t bytes = bits == 8 ? code : (code + 1u) / 2;
      at += bytes + bytes % 2;
      x += code;
      ++absolute_runs;
    }
    if (x > width) return "row " + std::to_string(row) + " runs past the width";
  }
  return "no end-of-bitmap";
}

// The same bitmap with its masks moved into a 108-byte header. bmptopnm of
// netpbm 11 ignores masks behind a 40-byte header and assumes 5-5-5, but
// honours them in the larger header; the pixel bytes stay untouched.
std::string WithMasksInLargerHeader(const std::string& bmp) {
  std::string header = bmp.substr(14, 40);
  header[0] = 108;
  std::string v4 = header + bmp.substr(54, 12) + std::string(4, '\0') + "BGRs" + std::string(48, '\0');
  std::string file = bmp.substr(0, 14) + v4 + bmp.substr(66);
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, static_cast<std::uint32_t>(file.size()));
  put(10, 14 + 108);
  return file;
}

struct Pnm {
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  std::string pixels;
};

// Reads a binary PNM header (no comments, as both writers give) and its data.
Pnm ParsePnm(const std::string& bytes) {
  Pnm pnm;
  std::size_t at = 0;
  const auto token = [&] {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    const std::size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  pnm.magic = token();
  pnm.width = std::stoi(token());
  pnm.height = std::stoi(token());
  pnm.maxval = std::stoi(token());
  pnm.pixels = bytes.substr(at + 1);
  return pnm;
}

struct StoredPicture {
  std::string species_no;
  std::string value;  // the Graphic field's bytes
};

std::vector<StoredPicture> StoredPictures() {
  ReadOnlyDatabase db(InstalledDatabase());
  std::vector<StoredPicture> pictures;
  for (const auto& row : db.Rows("SELECT CAST(\"Species No\" AS INTEGER), Graphic FROM biolife ORDER BY 1")) {
    pictures.push_back({*row[0], row[1].value_or("")});
  }
  return pictures;
}

TEST(SamplePictures, EveryGraphicIsAHeaderAndAWellFormedBmp) {
  for (const auto& [species, value] : StoredPictures()) {
    SCOPED_TRACE("species " + species);
    ASSERT_GT(value.size(), 8u + 54u);
    // Count 1, type 0x0100, then the length of what follows.
    EXPECT_EQ(U16(value, 0), 1u);
    EXPECT_EQ(U16(value, 2), 0x0100u);
    EXPECT_EQ(I32(value, 4), static_cast<std::int32_t>(value.size() - 8));
    const std::string bmp = value.substr(8);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    const BmpFacts f = ReadFacts(bmp);
    EXPECT_EQ(f.file_size, bmp.size());
    EXPECT_EQ(f.planes, 1u);
    EXPECT_NEAR(f.width, 320, 4);
    EXPECT_NEAR(std::abs(f.height), 200, 4);
    EXPECT_EQ(f.pixel_offset, 14 + f.header_size + f.masks_size + f.table_entries * f.entry_size)
        << "the pixels follow the colour table directly";
    const std::size_t pixel_bytes = bmp.size() - f.pixel_offset;
    if (f.compression == 1 || f.compression == 2) {
      EXPECT_EQ(f.image_size, pixel_bytes);
      int absolute_runs = 0;
      EXPECT_EQ(CheckRleStream(bmp.substr(f.pixel_offset), f.width, f.height, f.bits, absolute_runs), "");
      EXPECT_GT(absolute_runs, 0) << "both run modes are exercised";
    } else {
      const std::size_t row = (static_cast<std::size_t>(f.width) * f.bits + 31) / 32 * 4;
      EXPECT_EQ(pixel_bytes, row * static_cast<std::size_t>(std::abs(f.height)));
      if (f.image_size != 0) {
        EXPECT_EQ(f.image_size, pixel_bytes);
      }
    }
  }
}

TEST(SamplePictures, CoverEveryBmpKindWithEightBitPalettesForMost) {
  std::map<std::string, int> kinds;
  const auto pictures = StoredPictures();
  int palette8 = 0;
  bool size_field_zero = false, counted_table = false, full_table = false;
  for (const auto& picture : pictures) {
    const BmpFacts f = ReadFacts(picture.value.substr(8));
    ++kinds[KindOf(f)];
    if (f.bits == 8 && f.compression == 0) {
      ++palette8;
      counted_table |= f.colours_used != 0;
      full_table |= f.header_size != 12 && f.colours_used == 0;
    }
    size_field_zero |= f.header_size != 12 && f.image_size == 0;
  }
  for (const char* kind : {"8-bit", "24-bit", "32-bit", "4-bit", "RLE8", "RLE4", "5-6-5 bit fields", "top-down",
                           "core header", "108-byte header", "124-byte header"}) {
    EXPECT_GE(kinds[kind], 1) << kind;
  }
  EXPECT_EQ(kinds["other"], 0);
  EXPECT_GT(palette8 * 2, static_cast<int>(pictures.size()));
  EXPECT_TRUE(counted_table && full_table) << "colour tables both counted and full";
  EXPECT_TRUE(size_field_zero) << "an image size field left 0";
}

TEST(SamplePictures, DecodeToTheDrawnPixels) {
  ASSERT_EQ(RunCommand("command -v bmptopnm >/dev/null").exit_code, 0) << "bmptopnm (netpbm) is needed";
  const auto work = std::filesystem::path(TEST_BINARY_DIR) / "sample_pictures_test";
  std::filesystem::create_directories(work);
  for (const auto& [species, value] : StoredPictures()) {
    SCOPED_TRACE("species " + species);
    std::string bmp = value.substr(8);
    if (KindOf(ReadFacts(bmp)) == "5-6-5 bit fields") bmp = WithMasksInLargerHeader(bmp);
    const auto file = work / (species + ".bmp");
    WriteFile(file, bmp);
    const auto decoded = RunCommand("bmptopnm '" + file.string() + "' 2>/dev/null");
    ASSERT_EQ(decoded.exit_code, 0);
    const Pnm got = ParsePnm(decoded.output);
    const Pnm drawn = ParsePnm(ReadFile(PicturesFolder() / (species + ".ppm")));
    EXPECT_EQ(got.magic, "P6");
    EXPECT_EQ(drawn.magic, "P6");
    EXPECT_EQ(got.width, drawn.width);
    EXPECT_EQ(got.height, drawn.height);
    EXPECT_EQ(got.maxval, 255);
    EXPECT_EQ(drawn.maxval, 255);
    EXPECT_TRUE(got.pixels == drawn.pixels) << "decoded pixels differ from the drawing";
    // The picture in the build folder is the one stored.
    EXPECT_TRUE(ReadFile(PicturesFolder() / (species + ".bmp")) == value.substr(8));
  }
}

}  // namespace
}  // namespace sample_test
