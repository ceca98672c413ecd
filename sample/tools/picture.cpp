/*
 * Guards the rule that each stored pixel index has a palette entry, by checking the palette at
 * construction, the index on each write and the size on replacement.
 */
#include "picture.h"

#include <stdexcept>
#include <utility>

namespace talvinor::sample {

IndexedPicture::IndexedPicture(int width, int height, std::vector<Rgb> palette)
    : width_(width), height_(height), palette_(std::move(palette)) {
  if (width_ <= 0 || height_ <= 0) throw std::invalid_argument("picture size must be positive");
  if (palette_.empty() || palette_.size() > 256) throw std::invalid_argument("palette must hold 1 to 256 colours");
  // Index 0 is valid from the start because the palette has just been found non-empty.
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

void IndexedPicture::Set(int x, int y, std::uint8_t index) {
  if (index >= palette_.size()) throw std::out_of_range("palette index outside the palette");
  pixels_[Offset(x, y)] = index;
}

void IndexedPicture::ReplacePalette(std::vector<Rgb> palette) {
  // A shorter palette could leave pixels pointing past its end.
  if (palette.size() != palette_.size()) throw std::invalid_argument("replacement palette has another size");
  palette_ = std::move(palette);
}

}  // namespace talvinor::sample
