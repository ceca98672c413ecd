#include "base/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/exceptions.h"

namespace talvinor {
namespace {

TEST(TMemoryStream, WritesReadsAndKeepsItsPosition) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_EQ(stream.Position(), 6);
  stream.SetPosition(2);
  char out[8] = {};
  EXPECT_EQ(stream.Read(out, 8), 4u);
  EXPECT_EQ(std::string(out, 4), "cdef");
  EXPECT_EQ(stream.Read(out, 8), 0u);
  stream.SetPosition(1);
  stream.Write("XY", 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 6), "aXYdef");
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(TMemoryStream, APositionPastTheEndReadsNothingAndReadBufferFails) {
  TMemoryStream stream;
  stream.Write("abc", 3);
  stream.SetPosition(8);
  char out[4];
  EXPECT_EQ(stream.Read(out, 4), 0u);
  try {
    stream.ReadBuffer(out, 1);
    FAIL() << "a short read must fail";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(TMemoryStream, WritesOverwriteAppendAndFillAGapWithZeros) {
  struct Case {
    const char* before;  // the stream's bytes before the write
    std::int64_t position;
    const char* written;
    std::string after;
  };
  const Case cases[] = {
      {"", 0, "abc", "abc"},
      {"abc", 3, "de", "abcde"},
      {"abcdef", 2, "XY", "abXYef"},
      {"abcdef", 4, "XYZ", "abcdXYZ"},
      {"abc", 0, "XYZW", "XYZW"},
      {"abc", 5, "XY", std::string("abc\0\0XY", 7)},
      {"", 2, "X", std::string("\0\0X", 3)},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    stream.Write(c.before, std::strlen(c.before));
    stream.SetPosition(c.position);
    stream.Write(c.written, std::strlen(c.written));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())),
              c.after)
        << c.before << " at " << c.position << " + " << c.written;
    EXPECT_EQ(stream.Position(), c.position + static_cast<std::int64_t>(std::strlen(c.written))) << c.written;
  }
}

TEST(TMemoryStream, ReserveKeepsSizePositionAndBytes) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.SetPosition(2);
  for (std::int64_t size : {0, 3, 1 << 20}) {
    stream.Reserve(size);
    EXPECT_EQ(stream.Size(), 6) << size;
    EXPECT_EQ(stream.Position(), 2) << size;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 6), "abcdef") << size;
  }
}

TEST(TMemoryStream, ManySmallWritesKeepEveryByteInOrder) {
  TMemoryStream stream;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const char byte = static_cast<char>('a' + i % 26);
    stream.Write(&byte, 1);
    expected += byte;
  }
  ASSERT_EQ(stream.Size(), 5000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), expected.size()), expected);
}

}  // namespace
}  // namespace talvinor
