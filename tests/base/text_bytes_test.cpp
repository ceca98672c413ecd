#include "base/text_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hex_bytes.h"

namespace talvinor {
namespace {

using testing_support::HexBytes;

TEST(ClassifyTextBytes, ReadsUTF8StrictlyAtEveryBoundary) {
  using enum TTextBytes;
  struct Case {
    std::string bytes;
    TTextBytes kind;
  };
  const std::string ascii_run(21, 'a');  // longer than two eight-byte words
  const Case cases[] = {
      {"", kASCII},
      {"plain text <b>&amp;</b>\r\n", kASCII},
      {std::string("a\0b\x7F", 4), kASCII},
      {ascii_run, kASCII},
      // The first and last code point of each sequence length.
      {"\xC2\x80", kUTF8},
      {"\xDF\xBF", kUTF8},
      {"\xE0\xA0\x80", kUTF8},
      {"\xEF\xBF\xBF", kUTF8},
      {"\xF0\x90\x80\x80", kUTF8},
      {"\xF4\x8F\xBF\xBF", kUTF8},
      // Either side of the surrogates.
      {"\xED\x9F\xBF", kUTF8},
      {"\xEE\x80\x80", kUTF8},
      {"M\xC3\xBCller Tauchsport GmbH", kUTF8},
      {"62.927,00 \xE2\x82\xAC", kUTF8},
      // Non-ASCII where the eight-byte steps meet, and after a long run.
      {"1234567\xC3\xBC", kUTF8},
      {"12345678\xC3\xBC" + ascii_run + "\xE2\x82\xAC" + ascii_run, kUTF8},
      // Overlong forms.
      {"\xC0\x80", kOther},
      {"\xC1\xBF", kOther},
      {"\xE0\x80\x80", kOther},
      {"\xE0\x9F\xBF", kOther},
      {"\xF0\x80\x80\x80", kOther},
      {"\xF0\x8F\xBF\xBF", kOther},
      // Surrogate halves, alone and as a pair.
      {"\xED\xA0\x80", kOther},
      {"\xED\xBF\xBF", kOther},
      {"\xED\xA0\xBD\xED\xB8\x80", kOther},
      // Beyond U+10FFFF, and first bytes that are never used.
      {"\xF4\x90\x80\x80", kOther},
      {"\xF5\x80\x80\x80", kOther},
      {"\xF8\x88\x80\x80\x80", kOther},
      {"\xFE", kOther},
      {"\xFF", kOther},
      // Continuation bytes without their leader.
      {"\x80", kOther},
      {"a\xBF", kOther},
      {"\xC3\xBC\xBC", kOther},
      // Sequences cut off by the end of the text or by another byte.
      {"\xC3", kOther},
      {"ab\xE2\x82", kOther},
      {"\xF0\x90\x80", kOther},
      {"\xC3(", kOther},
      {"\xE2(\xA1", kOther},
      {"\xE2\x82(", kOther},
      {"\xF0\x90(\x80", kOther},
      {"\xF0\x90\x80(", kOther},
      // Latin-1 text, and bad bytes after good ones.
      {"M\xFCller", kOther},
      {"caf\xE9", kOther},
      {ascii_run + "\xFC", kOther},
      {"\xE2\x82\xAC" + ascii_run + "\xC0\xAF", kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyTextBytes(c.bytes), c.kind) << HexBytes(c.bytes);
  }
}

}  // namespace
}  // namespace talvinor
