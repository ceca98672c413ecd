#include "base/memory_stream.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace talvinor
