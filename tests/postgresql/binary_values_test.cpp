// The binary values of a server's results read as the layer reads a file's:
// the decimal text of numerics, the ISO texts of dates and times, every bit
// of a double, a row's place and back.
#include "data/postgresql/binary_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

using talvinor::DecimalFromBinary;
using talvinor::DecimalToDouble;

// Big-endian bytes of 16-bit words, as a numeric is sent.
std::string Words(std::initializer_list<std::uint16_t> words) {
  std::string bytes;
  for (const std::uint16_t word : words) {
    // The high byte goes first, so 0x4000 is sent as 40 00 on a host of either byte order.
    bytes.push_back(static_cast<char>(word >> 8));
    bytes.push_back(static_cast<char>(word & 0xFF));
  }
  return bytes;
}

// Writes the low size bytes of value, most significant first: 1547 in 4 bytes is 00 00 06 0B.
// Higher bits are dropped, so a negative number cast to unsigned keeps its two's complement form.
// size may be at most 8, as a shift by 64 or more is undefined.
std::string BigEndian(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

// A numeric is four header words (digit count, weight, sign, display scale), then base-10000
// digits, the first worth 10000 to the power of the weight. So {2, 0, 0, 3, 123, 4560} is 123 +
// 4560/10000 = 123.456, and weight 0xFFFF is -1, which makes the digit 100 worth 0.01.
TEST(BinaryValues, NumericsReadToTheNearestDouble) {
  struct Case {
    std::string bytes;
    double expected;
  } const cases[] = {
      {Words({0, 0, 0, 0}), 0.0},
      {Words({2, 0, 0, 3, 123, 4560}), 123.456},
      {Words({1, 0xFFFF, 0x4000, 2, 100}), -0.01},
      {Words({3, 1, 0, 1, 1234, 5678, 9000}), 12345678.9},
      // 0.30000000000000004 (0.1 + 0.2 as the loader writes it), 17 digits.
      {Words({5, 0xFFFF, 0, 17, 3000, 0, 0, 0, 4000}), 0.1 + 0.2},
      {Words({1, 0xFFFE, 0, 5, 1000}), 1e-5},
      {Words({1, 75, 0, 0, 1}), 1e300},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = DecimalFromBinary(c.bytes);
    ASSERT_TRUE(text) << c.expected;
    // Bits are compared because the neighbouring double must fail too: 0.1 + 0.2 ends in ...34,
    // while 0.3 ends in ...33.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(DecimalToDouble(*text)), std::bit_cast<std::uint64_t>(c.expected)) << *text;
  }
  // NaN equals nothing, itself included, so only isnan can check it.
  EXPECT_TRUE(std::isnan(DecimalToDouble(*DecimalFromBinary(Words({0, 0, 0xC000, 0})))));
  EXPECT_EQ(DecimalToDouble(*DecimalFromBinary(Words({0, 0, 0xF000, 0}))), -HUGE_VAL);
  // Not a numeric: too short, a digit count the bytes do not hold, a digit past 9999, an unknown sign.
  for (const std::string& bad :
       {std::string("\\0\\1"), Words({2, 0, 0, 0, 1}), Words({1, 0, 0, 0, 10000}), Words({0, 0, 0x1234, 0})}) {
    EXPECT_FALSE(DecimalFromBinary(bad));
  }
}

// Dates count days from 2000-01-01, timestamps microseconds from that midnight, times microseconds
// from midnight. Day 1547 is 1461 days to 2004-01-01 and 86 more to March 27; 45000500000 is
// 45000.5 seconds, 12:30:00.5 with the fraction's trailing zeros dropped.
TEST(BinaryValues, DatesAndTimesAreTheirIsoTexts) {
  struct Case {
    std::optional<std::string> (*read)(std::string_view);
    std::string bytes;
    // No value means the reader must refuse the bytes, as for a day past 9999-12-31 or a date 8
    // bytes long.
    std::optional<std::string> expected;
  } const cases[] = {
      {talvinor::DateFromBinary, BigEndian(0, 4), "2000-01-01"},
      {talvinor::DateFromBinary, BigEndian(1547, 4), "2004-03-27"},
      {talvinor::DateFromBinary, BigEndian(static_cast<std::uint32_t>(-730119), 4), "0001-01-01"},
      {talvinor::DateFromBinary, BigEndian(2921939, 4), "9999-12-31"},
      {talvinor::DateFromBinary, BigEndian(2921940, 4), std::nullopt},
      {talvinor::DateFromBinary, BigEndian(0x7FFFFFFF, 4), std::nullopt},  // infinity
      {talvinor::DateFromBinary, BigEndian(0, 8), std::nullopt},
      {talvinor::TimeFromBinary, BigEndian(0, 8), "00:00:00"},
      {talvinor::TimeFromBinary, BigEndian(45000500000, 8), "12:30:00.5"},
      {talvinor::TimeFromBinary, BigEndian(86399999999, 8), "23:59:59.999999"},
      {talvinor::TimestampFromBinary, BigEndian(133697730000000, 8), "2004-03-27 10:15:30"},
      {talvinor::TimestampFromBinary, BigEndian(static_cast<std::uint64_t>(-3155630400000000), 8),
       "1900-01-01 12:00:00"},
      {talvinor::TimestampFromBinary, BigEndian(static_cast<std::uint64_t>(-1), 8), "1999-12-31 23:59:59.999999"},
      {talvinor::TimestampFromBinary, BigEndian(250000, 8), "2000-01-01 00:00:00.25"},
      {talvinor::TimestampFromBinary, BigEndian(0x7FFFFFFFFFFFFFFF, 8), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.bytes), c.expected) << c.expected.value_or("none");
}

TEST(BinaryValues, NumbersKeepEveryBitAndPlacesGoBothWays) {
  for (const double value : {0.1 + 0.2, -0.0, 1e300, 4.9406564584124654e-324, -HUGE_VAL}) {
    const std::optional<double> read = talvinor::RealFromBinary(talvinor::Float8ToBinary(value));
    ASSERT_TRUE(read);
    // Comparing with == would let -0.0 come back as 0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(value));
  }
  // The byte count gives the integer's width and so its sign bit: FF FE in two bytes is -2, not
  // 65534.
  EXPECT_EQ(talvinor::WholeFromBinary(BigEndian(0xFFFE, 2)), -2);
  EXPECT_EQ(talvinor::WholeFromBinary(BigEndian(0x80000000, 4)), INT32_MIN);
  EXPECT_EQ(talvinor::WholeFromBinary(talvinor::Int8ToBinary(INT64_MIN)), INT64_MIN);
  EXPECT_FALSE(talvinor::WholeFromBinary("abc"));
  // A place holds the block number above a 16-bit row offset; the last value fills all 48 bits.
  for (const std::int64_t place :
       std::initializer_list<std::int64_t>{1, (123456LL << 16) | 7, (0xFFFFFFFFLL << 16) | 0xFFFF}) {
    EXPECT_EQ(talvinor::TidFromBinary(talvinor::TidToBinary(place)), place);
  }
  EXPECT_EQ(talvinor::RealText(2.0), "2.0");
  EXPECT_EQ(talvinor::RealText(1e300), "1.0e+300");
  // The text is rounded, unlike the binary form: 0.30000000000000004 shows as 0.3.
  EXPECT_EQ(talvinor::RealText(0.1 + 0.2), "0.3");
  EXPECT_EQ(talvinor::RealText(-HUGE_VAL), "-Inf");
}

}  // namespace
