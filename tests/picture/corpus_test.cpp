// The shared BMP corpus, read in place: every good file decodes to its
// reference pixels; every bad file fails cleanly or decodes and encodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "bmp_corpus.h"
#include "bmp_fixture.h"
#include "picture/bitmap.h"
#include "picture/jpeg.h"
#include "ppm.h"

namespace picture_test {
namespace {

const std::string& kCorpus = kBmpCorpus;

// The rows of a corpus list after its heading, split at tabs.
std::vector<std::vector<std::string>> ReadTsv(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  // A file without text gives no rows, which the callers catch by asserting that the list isn't
  // empty.
  std::istringstream lines(ReadFile(kCorpus + name));
  std::string line;
  // Reads the heading and drops it.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    // An empty cell between two tabs is kept as "", but one behind a last tab is not, so a row can
    // have fewer fields than the heading.
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

talvinor::TBitmap DecodeFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  talvinor::TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end, where the decoder would find no bytes and return an
  // empty bitmap without an error.
  stream.SetPosition(0);
  talvinor::TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  return bitmap;
}

TEST(Corpus, EveryGoodFileDecodesToItsReference) {
  if (const std::string why = BmpCorpusMissing(); !why.empty()) GTEST_SKIP() << why;
  const auto rows = ReadTsv("good.tsv");
  // Without this an empty list would pass, as the loop would check nothing.
  ASSERT_FALSE(rows.empty()) << "no corpus at " << kCorpus;
  for (const auto& row : rows) {
    // Column 0 is the picture's name under good/, column 1 its reference's name under reference/.
    ASSERT_GE(row.size(), 2u);
    const std::string& name = row[0];
    Ppm reference;
    ASSERT_TRUE(ParsePpm(ReadFile(kCorpus + "reference/" + row[1]), reference)) << row[1];
    talvinor::TBitmap bitmap;
    try {
      bitmap = DecodeFile(kCorpus + "good/" + name);
    } catch (const talvinor::Exception& e) {
      ADD_FAILURE() << name << ": " << e.Message();
      // A file that fails to decode is reported and the loop moves on, so one run names them all.
      continue;
    }
    ASSERT_EQ(bitmap.Width(), reference.width) << name;
    ASSERT_EQ(bitmap.Height(), reference.height) << name;
    // Reads as many bytes as the reference holds, so the size checks above must come first and end
    // the test on a mismatch.
    const std::string pixels(reinterpret_cast<const char*>(bitmap.Pixels()), reference.samples.size());
    if (pixels != reference.samples) {
      const std::size_t at =
          std::mismatch(pixels.begin(), pixels.end(), reference.samples.begin()).first - pixels.begin();
      // Three samples make a pixel: in a picture 127 wide, sample 400 belongs to pixel 133, which
      // is column 6 of row 1.
      ADD_FAILURE() << name << ": first differing sample at pixel (" << at / 3 % bitmap.Width() << ", "
                    << at / 3 / bitmap.Width() << ") from the top";
    }
  }
}

// What each bad file gives: the failure's message, or "" when the picture
// still makes sense and decodes.
const std::map<std::string, std::string>& BadOutcomes() {
  // A bad file that is not listed here is expected to decode and encode, so a new corpus file that
  // rightly fails needs an entry.
  static const std::map<std::string, std::string> outcomes = {
      {"badbitcount.bmp", "Bitmap image is not valid"},
      {"badplanes.bmp", "Bitmap image is not valid"},
      {"badwidth.bmp", "Bitmap image is not valid"},
      {"rletopdown.bmp", "Bitmap image is not valid"},
      {"badpalettesize.bmp", "Stream read error"},
      {"reallybig.bmp", "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG)},
  };
  return outcomes;
}

TEST(Corpus, EveryBadFileFailsCleanlyOrDecodesAndEncodes) {
  if (const std::string why = BmpCorpusMissing(); !why.empty()) GTEST_SKIP() << why;
  // Any failure must carry one of these texts, even for a file whose expected outcome is wrong or
  // not listed.
  const std::set<std::string> messages = {"Stream read error", "Bitmap image is not valid",
                                          "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG), "Out of memory"};
  const auto rows = ReadTsv("bad.tsv");
  ASSERT_FALSE(rows.empty()) << "no corpus at " << kCorpus;
  for (const auto& row : rows) {
    const std::string& name = row[0];
    const auto expected = BadOutcomes().find(name);
    const std::string outcome_wanted = expected == BadOutcomes().end() ? "" : expected->second;
    std::string outcome;
    // Encoding is inside the try as well, so an encoder error counts as the file's outcome just
    // like a decoder error.
    try {
      const talvinor::TBitmap bitmap = DecodeFile(kCorpus + "bad/" + name);
      talvinor::TJPEGImage jpeg;
      jpeg.Assign(bitmap);
      talvinor::TMemoryStream out;
      jpeg.SaveToStream(out);
      // An empty bitmap encodes to no bytes, so there is no start to look at; otherwise the output
      // must begin with the JPEG start marker FF D8.
      if (!bitmap.Empty()) {
        ASSERT_GE(out.Size(), 4) << name;
        EXPECT_EQ(out.Memory()[0], 0xFF) << name;
        EXPECT_EQ(out.Memory()[1], 0xD8) << name;
      }
    } catch (const talvinor::Exception& e) {
      outcome = e.Message();
      EXPECT_TRUE(messages.count(outcome)) << name << ": " << outcome;
    }
    // Outside the try, so it also catches a file that decodes although a failure was expected.
    EXPECT_EQ(outcome, outcome_wanted) << name;
  }
}

TEST(Corpus, EveryFileEncodesRowByRowAsItDoesWhole) {
  if (const std::string why = BmpCorpusMissing(); !why.empty()) GTEST_SKIP() << why;
  for (const char* kind : {"good", "bad"}) {
    const auto rows = ReadTsv(std::string(kind) + ".tsv");
    ASSERT_FALSE(rows.empty()) << "no corpus at " << kCorpus;
    for (const auto& row : rows) {
      const std::string bytes = ReadFile(kCorpus + kind + "/" + row[0]);
      EXPECT_TRUE(EncodeByRows(bytes) == EncodeWhole(bytes)) << kind << "/" << row[0];
    }
  }
}

}  // namespace
}  // namespace picture_test
