// Writes an indexed picture as a complete Windows BMP file, in any of the
// kinds that the sample database stores.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "picture.h"

namespace talvinor::sample {

enum class BmpKind {
  Palette8,         // 40-byte header, 8 bits, colour count 0: a full 256-entry table
  Palette8Counted,  // 40-byte header, 8 bits, colour count = palette size
  Palette4,         // 40-byte header, 4 bits, colour count 0: a full 16-entry table
  Rle8,             // 40-byte header, run-length encoded 8 bits
  Rle4,             // 40-byte header, run-length encoded 4 bits
  BitFields565,     // 40-byte header and three masks, 16 bits as 5-6-5
  Rgb24,            // 40-byte header, 24 bits, image size field left 0
  Rgb32,            // 40-byte header, 32 bits (blue, green, red, unused)
  TopDown8,         // 40-byte header, 8 bits, negative height: rows top-down
  Core8,            // 12-byte core header, 8 bits, 3-byte table entries
  V4Rgb24,          // 108-byte header, 24 bits
  V5Palette8,       // 124-byte header, 8 bits, colour count = palette size
};

// A short description of the kind, as the picture list and the README give it.
std::string_view BmpKindName(BmpKind kind);

// The picture as a decoder will see it after storing it as `kind`. Only the
// 5-6-5 kind changes colours: each channel moves to a level that survives the
// trip through 5 or 6 bits, and one at which the usual ways of widening a
// channel back to 8 bits (bit replication, scaling with rounding, scaling
// with truncation) all agree.
IndexedPicture StoredForm(const IndexedPicture& picture, BmpKind kind);

// The complete BMP file, from "BM" to the last pixel byte. Throws
// std::invalid_argument when the picture does not fit the kind: more than 16
// colours for a 4-bit kind, colours that are not their own StoredForm for the
// 5-6-5 kind, or a size beyond what the 12-byte header can hold.
std::vector<std::uint8_t> EncodeBmp(const IndexedPicture& picture, BmpKind kind);

}  // namespace talvinor::sample
