/*
 * Drives TMemoryStream through writes, reads and position moves, then compares size, position and
 * bytes with what the sequence should leave. The bytes are looked at through Memory(), which
 * starts at the first byte wherever the position stands. RecordingStream, a second TStream that
 * appends to a string, puts WriteWith to the same test on a stream without memory of its own to
 * fill: a producer that throws must leave nothing behind in either.
 */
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
  // Six bytes less the two before the position leave four, so a request for 8 is cut to 4. At the
  // end a further read gives 0 and does not throw.
  EXPECT_EQ(stream.Read(out, 8), 4u);
  EXPECT_EQ(std::string(out, 4), "cdef");
  EXPECT_EQ(stream.Read(out, 8), 0u);
  stream.SetPosition(1);
  // Two bytes at position 1 replace b and c; the bytes after them stay and the size is still 6.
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
    // Read reports the shortfall as a count of 0; ReadBuffer has no count to return and throws.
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
  // The gap cases give std::string a length because a plain literal would end at its first zero.
  // "XY" at 5 after "abc" leaves bytes 3 and 4 as zeros and makes 7 bytes in all.
  const Case cases[] = {
      {"", 0, "abc", "abc"},
      {"abc", 3, "de", "abcde"},
      {"abcdef", 2, "XY", "abXYef"},
      {"abcdef", 4, "XYZ", "abcdXYZ"},
      {"abc", 0, "XYZW", "XYZW"},
      {"abc", 5, "XY", std::string("abc\0\0XY", 7)},
      {"", 2, "X", std::string("\0\0X", 3)},
  };
  // Write copies the bytes; WriteWith has them put in place. Each stream first
  // holds other bytes and is cleared, so a gap that is not zeroed shows them.
  for (const bool in_place : {false, true}) {
    for (const Case& c : cases) {
      TMemoryStream stream;
      stream.Write("################", 16);
      stream.Clear();
      stream.Write(c.before, std::strlen(c.before));
      stream.SetPosition(c.position);
      const std::size_t count = std::strlen(c.written);
      if (in_place) {
        // The producer is given room for count bytes and has to fill them itself.
        stream.WriteWith(count, [&](std::uint8_t* bytes) { std::memcpy(bytes, c.written, count); });
      } else {
        stream.Write(c.written, count);
      }
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())),
                c.after)
          << c.before << " at " << c.position << " + " << c.written << (in_place ? " in place" : "");
      EXPECT_EQ(stream.Position(), c.position + static_cast<std::int64_t>(count)) << c.written;
    }
  }
}

// A stream that is not a memory stream: WriteWith goes through Write.
class RecordingStream final : public TStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }
  void Write(const void* buffer, std::size_t count) override {
    written.append(static_cast<const char*>(buffer), count);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(written.size()); }
  std::int64_t Position() const override { return Size(); }
  void SetPosition(std::int64_t) override {}
  std::string written;
};

TEST(TStream, AProducerThatFailsLeavesTheStreamAsItWas) {
  const auto fail = [](std::uint8_t* bytes) {
    bytes[0] = 'X';
    throw EReadError("Stream read error");
  };
  TMemoryStream memory;
  memory.Write("abc", 3);
  memory.SetPosition(5);
  // The producer has already stored its X when it throws. Had the write gone through, the size
  // would be 5 + 4 = 9; it has to stay 3, with the position still past the end at 5.
  EXPECT_THROW(memory.WriteWith(4, fail), EReadError);
  EXPECT_EQ(memory.Size(), 3);
  EXPECT_EQ(memory.Position(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Memory()), 3), "abc");

  RecordingStream other;
  EXPECT_THROW(other.WriteWith(4, fail), EReadError);
  EXPECT_EQ(other.written, "");
  other.WriteWith(2, [](std::uint8_t* bytes) { std::memcpy(bytes, "hi", 2); });
  EXPECT_EQ(other.written, "hi");
}

TEST(TMemoryStream, ReserveKeepsSizePositionAndBytes) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.SetPosition(2);
  // Reserving less than the 6 bytes held must not cut them off, and a large reserve must carry
  // them along if the storage moves.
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
  // One byte at a time makes the storage grow in the midst of the writes; the running alphabet
  // shows a lost or misplaced byte.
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
