#pragma once
// What a text's bytes are, read as UTF-8. No text is ever converted: this
// only tells whether the bytes may be labelled as UTF-8.
#include <string_view>

namespace talvinor {

enum class TTextBytes {
  kASCII,  // every byte below 0x80, the empty text included
  kUTF8,   // well-formed UTF-8 holding at least one byte outside ASCII
  kOther,  // anything else: Latin-1 text, raw bytes, a cut-off sequence
};

// Reads bytes strictly as UTF-8: every character in its shortest form (no
// overlong sequence such as C0 80 or E0 80 80), no surrogate halves (U+D800 to
// U+DFFF, ED A0 80 to ED BF BF), nothing above U+10FFFF (F4 90 80 80 on, and
// F5 to FF as a first byte), no continuation byte without its leader and no
// sequence cut off by the end of the text.
TTextBytes ClassifyTextBytes(std::string_view bytes) noexcept;

}  // namespace talvinor
