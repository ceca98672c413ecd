// Writes a picture as a binary PPM (P6, maxval 255): the plain pixels beside
// each BMP, against which a decoder's output can be compared.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

namespace talvinor::sample {

// "P6\n<width> <height>\n255\n", then red, green, blue of every pixel from
// the top row down.
std::vector<std::uint8_t> EncodePpm(const IndexedPicture& picture);

}  // namespace talvinor::sample
