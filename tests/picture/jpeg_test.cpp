#include "picture/jpeg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "bmp_corpus.h"
#include "picture/bitmap.h"
#include "ppm.h"
#include "support/temp_folder.h"

namespace picture_test {
namespace {

using talvinor::TBitmap;
using talvinor::TJPEGImage;
using talvinor::TMemoryStream;

// A picture whose red grows to the right and whose blue grows downwards, so
// swapped channels show as a large error.
TBitmap Gradient(int width, int height, bool grey = false) {
  // Starting with a size_t carries the whole product out in that type, not in int.
  talvinor::TPixelBuffer pixels(std::size_t{3} * width * height);
  std::uint8_t* p = pixels.Data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, p += 3) {
      // Dividing by width - 1 makes the last column exactly 255; width and height must therefore
      // be at least 2.
      const auto red = static_cast<std::uint8_t>(x * 255 / (width - 1));
      const auto blue = static_cast<std::uint8_t>(y * 255 / (height - 1));
      p[0] = red;
      p[1] = grey ? red : 128;
      p[2] = grey ? red : blue;
    }
  return TBitmap(width, height, std::move(pixels));
}

// Samples from a fixed pseudo-random sequence: noise compresses worst, so its
// JPEG is larger than the encoder first makes room for.
TBitmap Noise(int width, int height) {
  talvinor::TPixelBuffer pixels(std::size_t{3} * width * height);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < pixels.Size(); ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each run
    // and platform.
    state = state * 1103515245 + 12345;
    // Takes bits 23 to 30, since the low bits of such a generator repeat after short periods.
    pixels.Data()[i] = static_cast<std::uint8_t>(state >> 23);
  }
  return TBitmap(width, height, std::move(pixels));
}

// Uses a fresh image and stream for each call, so nothing from an earlier encoding can affect the
// bytes.
std::string Encode(const TBitmap& bitmap) {
  TJPEGImage jpeg;
  jpeg.Assign(bitmap);
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// A scratch file name in a folder of this test process.
std::string Scratch(const std::string& name) {
  static const testing_support::TempFolder folder("picture");
  return folder / name;
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs a command; returns its standard output ("" when it fails).
std::string RunCommand(const std::string& command) {
  const std::string out = Scratch("out");
  // A tool that isn't installed makes the shell return a nonzero status and so ends up as "" too.
  if (std::system((command + " > " + out).c_str()) != 0) return "";
  std::string bytes = ReadFile(out);
  std::remove(out.c_str());
  return bytes;
}

// The picture djpeg reads back, as a PPM; false when it gives no P6.
bool Djpeg(const std::string& jpeg, Ppm& ppm) {
  const std::string in = Scratch("in.jpg");
  WriteFile(in, jpeg);
  const bool ok = ParsePpm(RunCommand("djpeg -pnm " + in), ppm);
  std::remove(in.c_str());
  return ok;
}

// The defaults stay when no frame header is found, so a check for width or components then fails.
struct Frame {
  bool baseline = false;
  int width = 0, height = 0, components = 0;
};

// The frame header (SOF0 baseline, or another SOFn) of a JPEG file.
Frame FrameOf(const std::string& jpeg) {
  Frame frame;
  // Starts behind the two bytes of the start marker and steps from segment to segment; the bound
  // keeps the reads up to at + 9 inside the file.
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    const std::size_t length = static_cast<std::uint8_t>(jpeg[at + 2]) << 8 | static_cast<std::uint8_t>(jpeg[at + 3]);
    // C4, C8 and CC lie in the SOF range but are no frame headers; C4, for one, holds Huffman
    // tables.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      auto u16 = [&](std::size_t i) {
        return static_cast<std::uint8_t>(jpeg[i]) << 8 | static_cast<std::uint8_t>(jpeg[i + 1]);
      };
      frame.baseline = marker == 0xC0;
      // Marker, length and sample precision take 2 + 2 + 1 bytes, so the height is at 5, then the
      // width at 7 and the component count at 9.
      frame.height = u16(at + 5);
      frame.width = u16(at + 7);
      frame.components = static_cast<std::uint8_t>(jpeg[at + 9]);
      return frame;
    }
    // The stored length counts its own two bytes but not the marker's two.
    at += 2 + length;
  }
  return frame;
}

// Expects a to be non-empty and b to be at least as long. The casts matter where char is signed:
// 0xFF against 0x00 must count as 255, not 1.
double MeanAbsoluteError(const std::string& a, const std::string& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += std::abs(static_cast<std::uint8_t>(a[i]) - static_cast<std::uint8_t>(b[i]));
  return sum / static_cast<double>(a.size());
}

// Taking stride times height in one piece fits PPM data, which has no padding between rows.
std::string Samples(const TBitmap& bitmap) {
  return std::string(reinterpret_cast<const char*>(bitmap.Pixels()), bitmap.RowStride() * bitmap.Height());
}

TEST(TJPEGImage, WritesABaselineJFIFFileThatDjpegReadsBack) {
  const TBitmap picture = Gradient(64, 48);
  const std::string jpeg = Encode(picture);
  ASSERT_GE(jpeg.size(), 20u);
  EXPECT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE0");
  // The explicit length keeps the zero byte that ends the identifier; without it the text would
  // stop at 4 characters.
  EXPECT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  const Frame frame = FrameOf(jpeg);
  EXPECT_TRUE(frame.baseline);
  EXPECT_EQ(frame.width, 64);
  EXPECT_EQ(frame.height, 48);
  EXPECT_EQ(frame.components, 3);

  Ppm back;
  ASSERT_TRUE(Djpeg(jpeg, back));
  ASSERT_EQ(back.width, 64);
  ASSERT_EQ(back.height, 48);
  // JPEG loses detail, so the samples can't be equal; a mean error below 2 of 255 still rules out
  // swapped channels or rows.
  EXPECT_LT(MeanAbsoluteError(back.samples, Samples(picture)), 2.0);
}

// cjpeg runs the same libjpeg with quality 90, the float DCT and baseline
// tables, and nothing else changed: the bytes must agree exactly.
TEST(TJPEGImage, MatchesCjpegWithTheSameSettingsByteForByte) {
  // 37 x 19 is no multiple of the 8-pixel block, so the filling of partial blocks is compared as
  // well; the others add grey samples and noise.
  for (const TBitmap& picture : {Gradient(64, 48), Gradient(37, 19), Gradient(320, 200, true), Noise(96, 64)}) {
    const std::string ppm_path = Scratch("in.ppm");
    WriteFile(ppm_path, "P6\n" + std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n255\n" +
                            Samples(picture));
    const std::string expected = RunCommand("cjpeg -quality 90 -dct float -baseline " + ppm_path);
    std::remove(ppm_path.c_str());
    // An empty text means cjpeg failed or is missing, which must not pass for a difference in the
    // encoder.
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(Encode(picture) == expected) << picture.Width() << "x" << picture.Height();
  }
}

TEST(TJPEGImage, TheSamePictureGivesIdenticalBytes) {
  const TBitmap picture = Gradient(40, 30);
  TJPEGImage jpeg;
  jpeg.Assign(picture);
  TMemoryStream twice;
  jpeg.SaveToStream(twice);
  const std::int64_t once = twice.Size();
  // The second save goes on where the first ended, so the stream holds two files back to back.
  jpeg.SaveToStream(twice);
  ASSERT_EQ(twice.Size(), 2 * once);
  const std::string bytes(reinterpret_cast<const char*>(twice.Memory()), static_cast<std::size_t>(twice.Size()));
  EXPECT_EQ(bytes.substr(0, once), bytes.substr(once));
  // A separate image object must give the same bytes, not just a repeated save of one object.
  EXPECT_EQ(Encode(Gradient(40, 30)), bytes.substr(0, once));
}

TEST(TJPEGImage, GreyAndPalettePicturesComeOutWithThreeComponents) {
  Ppm back;
  const std::string grey = Encode(Gradient(32, 16, true));
  EXPECT_EQ(FrameOf(grey).components, 3);
  ASSERT_TRUE(Djpeg(grey, back));  // P6: djpeg writes P5 for a one-component file

  // The check of the generated grey picture has run by now; without the corpus the palette files
  // alone are left out.
  if (const std::string why = BmpCorpusMissing(); !why.empty()) GTEST_SKIP() << why;
  for (const char* name : {"pal8.bmp", "pal8gs.bmp", "pal1.bmp"}) {
    const std::string bmp = ReadFile(kBmpCorpus + "good/" + name);
    TMemoryStream stream;
    stream.Write(bmp.data(), bmp.size());
    stream.SetPosition(0);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    const std::string jpeg = Encode(bitmap);
    EXPECT_EQ(FrameOf(jpeg).components, 3) << name;
    ASSERT_TRUE(Djpeg(jpeg, back)) << name;
    EXPECT_EQ(back.width, 127) << name;
    EXPECT_EQ(back.height, 64) << name;
  }
}

TEST(TJPEGImage, AnEmptyPictureWritesNothing) {
  TMemoryStream stream;
  stream.Write("abc", 3);
  TJPEGImage never_assigned;
  never_assigned.SaveToStream(stream);
  EXPECT_TRUE(never_assigned.Empty());
  // No size at all, no width, and no height: each counts as empty.
  for (const TBitmap& empty : {TBitmap(), TBitmap(0, 5, {}), TBitmap(5, 0, {})}) {
    TJPEGImage jpeg;
    jpeg.Assign(empty);
    jpeg.SaveToStream(stream);
  }
  EXPECT_EQ(stream.Size(), 3);
  // The position has to stay as well, or later writes by the caller would land in the wrong place.
  EXPECT_EQ(stream.Position(), 3);
}

TEST(TJPEGImage, WritesAtThePositionAndAssignDropsEarlierData) {
  const TBitmap first = Gradient(16, 16);
  const TBitmap second = Gradient(24, 8);
  TJPEGImage jpeg;
  jpeg.Assign(first);
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  // The image has already encoded the first picture, so data kept from that save would show up in
  // the comparison with Encode(second).
  jpeg.Assign(second);
  stream.Clear();
  stream.Write("abc", 3);
  jpeg.SaveToStream(stream);
  const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  EXPECT_EQ(bytes.substr(0, 3), "abc");
  EXPECT_EQ(bytes.substr(3), Encode(second));
  EXPECT_EQ(jpeg.Width(), 24);
}

TEST(TJPEGImage, AnEncoderErrorIsAJPEGErrorAndLeavesNothingBehind) {
  // Within the pixel budget but wider than libjpeg takes: the error exit
  // fires inside jpeg_start_compress.
  const TBitmap wide(65501, 1, talvinor::TPixelBuffer(3 * 65501));
  TJPEGImage jpeg;
  jpeg.Assign(wide);
  TMemoryStream stream;
  try {
    jpeg.SaveToStream(stream);
    // Reached when no exception comes; without it a successful save would slip past the catch
    // unnoticed.
    FAIL() << "a picture wider than 65500 pixels must not encode";
  } catch (const talvinor::EJPEG& e) {
    EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG));
  }
  // The error must come before any byte reaches the caller's stream.
  EXPECT_EQ(stream.Size(), 0);
  // The same again: a failed encoding is not kept.
  EXPECT_THROW(jpeg.SaveToStream(stream), talvinor::EJPEG);
  // After two failures the same object must still encode a picture of a valid size.
  jpeg.Assign(Gradient(8, 8));
  jpeg.SaveToStream(stream);
  EXPECT_GT(stream.Size(), 0);
}

}  // namespace
}  // namespace picture_test
