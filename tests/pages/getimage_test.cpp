// "/getimage": the stored picture of one species, decoded from BMP and sent
// as JPEG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/test_database.h"
#include "pages_fixture.h"
#include "picture/bmp_fixture.h"
#include "picture/ppm.h"

namespace pages_test {
namespace {

using data_test::TestDatabase;

// A picture of flat 16 x 16 blocks (so that even the subsampled colour of
// the JPEG is flat within a block), top-down R, G, B; 37 pixels wide, so
// that BMP rows need padding.
constexpr int kWidth = 37;
// Two rows of blocks; with 37 pixels across there are three columns, the last of them 5 pixels
// wide, so six blocks in all.
constexpr int kHeight = 32;

// Gives 3 bytes a pixel, top row first, with one colour for each block.
std::string BlockPixels(bool grey) {
  std::string rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Numbers the blocks 0 to 5 from left to right, then down: y = 20, x = 33 gives 1 * 3 + 2 =
      // 5.
      const int block = y / 16 * 3 + x / 16;
      // At most 40 * 5 = 200, which fits a byte. Where char is signed the value turns negative,
      // but the stored bits are the same.
      const auto level = static_cast<char>(40 * block);
      if (grey) {
        rgb += {level, level, level};
      } else {
        // Block 5 gets red 185, green 55 and blue 30. The three channels differ, so a swap of red
        // and blue on the way through the program would show.
        rgb += {static_cast<char>(block * 37 % 256), static_cast<char>(255 - 40 * block),
                static_cast<char>(block % 2 == 0 ? 200 : 30)};
      }
    }
  }
  return rgb;
}

// The picture as a 24-bit BMP file: rows bottom-up, B, G, R, padded to 4 bytes.
std::string Bmp24(const std::string& rgb) {
  picture_test::BmpLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  // From the last row to the first, because the source is top-down and the file is bottom-up.
  for (int y = kHeight - 1; y >= 0; --y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 3;
      layout.pixels += {rgb[at + 2], rgb[at + 1], rgb[at]};
    }
    // A row is 37 * 3 = 111 bytes, 3 over a multiple of 4, so one byte is added. The outer % 4
    // gives 0 instead of 4 for a row that already fits.
    layout.pixels.append((4 - kWidth * 3 % 4) % 4, '\0');
  }
  return picture_test::MakeBmp(layout);
}

// The grey picture as an 8-bit palette BMP whose table holds only greys.
std::string Bmp8Grey() {
  picture_test::BmpLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.bits = 8;
  // The multiplication puts the same level into all three colour bytes: block 2 has level 80, or
  // 0x50, and gives 0x505050. Levels stay below 256, so nothing carries into the next byte.
  for (std::uint32_t block = 0; block < 6; ++block) layout.palette.push_back(0x010101u * (40 * block));
  layout.used_colours = 6;
  for (int y = kHeight - 1; y >= 0; --y) {
    // A pixel here is the block number, an index into the palette, and not the grey level itself.
    for (int x = 0; x < kWidth; ++x) layout.pixels += static_cast<char>(y / 16 * 3 + x / 16);
    // A row is 37 bytes, one over a multiple of 4, so 3 bytes of padding follow.
    layout.pixels.append((4 - kWidth % 4) % 4, '\0');
  }
  return picture_test::MakeBmp(layout);
}

std::string Ppm(const std::string& rgb) {
  // The header of a binary PPM with samples up to 255; the pixels follow as raw bytes.
  return "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n" + rgb;
}

// The graphic field's header in front of a BMP file.
std::string Stored(const std::string& bmp) {
  // Eight bytes: two 16-bit values, then the length of the BMP file in 32 bits. With a length of
  // zero it is the literal the tests use for a header alone.
  return picture_test::U16(1) + picture_test::U16(0x0100) + picture_test::U32(static_cast<std::uint32_t>(bmp.size())) +
         bmp;
}

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the NUL that ends the literal, which is not part of the data. Building the string
  // from the pointer alone would stop at the first inner NUL.
  return std::string(literal, N - 1);
}

std::string Species(const std::string& number, const std::string& graphic) {
  // The graphic goes in unquoted, so it must be a finished SQL expression: the result of Blob, X''
  // or NULL.
  return "INSERT INTO biolife VALUES (" + number + ", 'Cat', 'Name', 'Latin', 1, 1, 'notes', " + graphic + ");";
}

std::string Body(const std::string& answer) {
  // The first empty line ends the headers, and the four bytes of "\r\n\r\n" are skipped. An answer
  // without one gives an empty body.
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// The JPEG that cjpeg makes of the same pixels with the same settings.
std::string ReferenceJpeg(const std::string& rgb) { return Filter("cjpeg -quality 90 -dct float -baseline", Ppm(rgb)); }

// The test framework makes a new object for each test, so every test gets its own database with
// one species for each kind of stored picture.
class GetImage : public testing::Test {
 protected:
  const std::string colour_ = BlockPixels(false);
  const std::string grey_ = BlockPixels(true);
  // Members are initialised in the order they are declared, so colour_ must stay above db_.
  // Species 12 and 20 hold whole pictures, 13 just the header, and the rest are damaged; 18 swaps
  // "BM" for "BN" without changing the length.
  const TestDatabase db_{kAllTables + Species("12.0", Blob(Stored(Bmp24(colour_)))) +
                         Species("20", Blob(Stored(Bmp8Grey()))) + Species("13", Blob(Bytes("\1\0\0\1\0\0\0\0"))) +
                         Species("14", Blob("\1")) + Species("15", Blob(Bytes("\1\0\0\1\0\0\0"))) +
                         Species("16", "NULL") + Species("17", Blob(Bmp24(colour_))) +
                         Species("18", Blob(Stored("BN" + Bmp24(colour_).substr(2)))) +
                         Species("19", Blob(Stored(Bytes("BM\0\0\0\0")))) + Species("21", "X''")};
  const std::string not_located_ = FailureAnswer("Could not locate image ID", "/getimage");
};

TEST_F(GetImage, SendsThePictureAsTheJpegThatLibjpegMakesOfIt) {
  const std::string jpeg = ReferenceJpeg(colour_);
  // Filter gives an empty string when cjpeg writes nothing, so this stops the test before it
  // compares against no picture at all.
  ASSERT_GT(jpeg.size(), 4u);
  const std::string answer = Serve(db_.path(), {.path = "/getimage", .query = "id=12"});
  EXPECT_EQ(answer, Answer("200 OK", jpeg, "image/jpeg"));
  const std::string body = Body(answer);
  // A JPEG file starts with the marker FF D8, here followed by the JFIF segment's FF E0, and ends
  // with FF D9.
  EXPECT_EQ(body.substr(0, 4), "\xFF\xD8\xFF\xE0");
  EXPECT_EQ(body.substr(body.size() - 2), "\xFF\xD9");
  // Every request encodes anew, to the same bytes.
  EXPECT_EQ(Serve(db_.path(), {.path = "/getimage", .query = "id=12"}), answer);
}

TEST_F(GetImage, TheJpegDecodesToTheStoredPictureInFullColour) {
  // The grey picture is stored with a palette, yet its JPEG must have three components as well, so
  // it is compared with a reference made from full RGB pixels.
  for (const bool grey : {false, true}) {
    const std::string& source = grey ? grey_ : colour_;
    const std::string body = Body(Serve(db_.path(), {.path = "/getimage", .query = grey ? "id=20" : "id=12"}));
    picture_test::Ppm decoded;
    // djpeg writes P6 only for a picture of three components.
    ASSERT_TRUE(picture_test::ParsePpm(Filter("djpeg -nosmooth -pnm", body), decoded)) << grey;
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
    int worst = 0;
    // Bounded by both sizes, so a decoded picture that is too short is not read past its end.
    for (std::size_t i = 0; i < source.size() && i < decoded.samples.size(); ++i) {
      // The casts come before the subtraction because a signed char would hold 200 as -56 and
      // spoil the difference.
      worst = std::max(
          worst, std::abs(static_cast<unsigned char>(source[i]) - static_cast<unsigned char>(decoded.samples[i])));
    }
    // JPEG loses a little even on flat blocks, so a sample may be off by up to 4.
    EXPECT_LE(worst, 4) << grey;
    EXPECT_EQ(body, ReferenceJpeg(source)) << grey;
  }
}

TEST_F(GetImage, ReadsTheIdAsAWholeNumber) {
  const std::string twelve = Serve(db_.path(), {.path = "/getimage", .query = "id=12"});
  // A search from the end limited to position 0 is a test for a prefix. The check is fatal because
  // this answer is the yardstick for every case below.
  ASSERT_EQ(twelve.rfind("Status: 200 OK\r\nContent-Type: image/jpeg\r\n", 0), 0u);
  struct Case {
    std::string query;
    bool found;
  };
  // In a query "+" stands for a blank and %2B for a plus sign, so "++%2B12" reads as two blanks
  // and +12. Blanks in front are accepted, but one behind is not. 2147483648 is one more than a
  // signed 32-bit number holds, and 0x10000000C would become 12 if its upper bits were dropped, so
  // neither may find the picture.
  const Case cases[] = {
      {"id=$C", true},    {"id=0xC", true},  {"id=0Xc", true},         {"id=xC", true},           {"id=%2B12", true},
      {"id=%2012", true}, {"id=+12", true},  {"id=++%2B12", true},     {"ID=12&id=13", true},     {"id=0000012", true},
      {"id=12.0", false}, {"id=12a", false}, {"id=2147483648", false}, {"id=12+", false},         {"id=", false},
      {"", false},        {"id=abc", false}, {"id=-12", false},        {"id=0x10000000C", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serve(db_.path(), {.path = "/getimage", .query = c.query}), c.found ? twelve : not_located_) << c.query;
  }
}

TEST_F(GetImage, StoredBytesThatAreNoPictureGiveTheFailurePage) {
  struct Case {
    std::string id;
    std::string message;
  };
  // The header takes 8 bytes, so 1 and 7 bytes are too few. Species 19 has a full header but then
  // 6 of the 14 bytes of a BMP file header. The last case has no row at all, which gives a
  // different message from a row without a picture.
  const Case cases[] = {
      {"14", "Stream read error"},          // 1 byte
      {"15", "Stream read error"},          // 7 bytes
      {"16", "Stream read error"},          // null
      {"21", "Stream read error"},          // empty
      {"19", "Stream read error"},          // cut within the BMP file header
      {"17", "Bitmap image is not valid"},  // a BMP file without the graphic field's header
      {"18", "Bitmap image is not valid"},  // no "BM" behind the header
      {"99", "Could not locate image ID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serve(db_.path(), {.path = "/getimage", .query = "id=" + c.id}), FailureAnswer(c.message, "/getimage"))
        << c.id;
  }
}

TEST_F(GetImage, TheHeaderAloneGivesAnEmptyJpegAnswer) {
  // Written out in full because Answer leaves out Content-Length for an empty body, while this
  // page sends it as 0.
  EXPECT_EQ(Serve(db_.path(), {.path = "/getimage", .query = "id=13"}),
            "Status: 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 0\r\nContent:\r\n\r\n");
}

// Text that is no number counts as -1. The other tests have no such species, which is why "id=abc"
// ends there in the page for an image not located.
TEST(GetImageOfMinusOne, AnIdThatIsNoNumberFindsASpeciesNumberedMinusOne) {
  // The header alone is enough: a species that is found answers 200 with an empty body, one that
  // is not found gives the failure page.
  const TestDatabase db(kAllTables + Species("-1", Blob(Bytes("\1\0\0\1\0\0\0\0"))));
  for (const char* query : {"", "id=", "id=abc"}) {
    EXPECT_EQ(Serve(db.path(), {.path = "/getimage", .query = query}),
              "Status: 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 0\r\nContent:\r\n\r\n")
        << query;
  }
}

TEST(GetImageOfNothing, AnEmptyOrMissingTableGivesTheFailurePage) {
  // 0 is a proper number, so the first failure comes from the empty table and the second from the
  // missing one.
  const TestDatabase empty(kAllTables);
  EXPECT_EQ(Serve(empty.path(), {.path = "/getimage", .query = "id=0"}),
            FailureAnswer("Could not locate image ID", "/getimage"));
  const TestDatabase missing(kCustomerTable);
  EXPECT_EQ(Serve(missing.path(), {.path = "/getimage", .query = "id=0"}),
            FailureAnswer("Table does not exist\r\nAlias: DBDEMOS\r\nTable: biolife.db", "/getimage"));
}

}  // namespace
}  // namespace pages_test
