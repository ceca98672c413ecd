/*
 * Expands palette indices into three bytes per pixel behind a short text header, row by row from
 * the top.
 */
#include "ppm_writer.h"

#include <string>

namespace talvinor::sample {

std::vector<std::uint8_t> EncodePpm(const IndexedPicture& picture) {
  const std::string header =
      "P6\n" + std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n255\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  // Reserves the final size up front: a 320 x 200 picture takes 15 header bytes plus 192000 for
  // the pixels.
  out.reserve(out.size() + static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const Rgb c = picture.ColourAt(x, y);
      out.push_back(c.r);
      out.push_back(c.g);
      out.push_back(c.b);
    }
  }
  return out;
}

}  // namespace talvinor::sample
