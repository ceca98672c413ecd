#pragma once
// Whether a page's bytes read as UTF-8, so that its Content-Type line may say
// so. No byte is ever translated: this only looks.
#include <string_view>

namespace pindrel {

// True when text is well-formed UTF-8 that holds at least one byte of 0x80
// or more: every character in its shortest encoding, none of U+D800 to
// U+DFFF, none above U+10FFFF, no sequence broken or cut off. False for ASCII
// text (the empty text included) and for every other byte string (Latin-1
// text, raw bytes).
bool IsUTF8BeyondASCII(std::string_view text) noexcept;

}  // namespace pindrel
