// An indexed picture: a small palette and one palette index per pixel, the
// form in which the species pictures are drawn before they are encoded.
#pragma once

#include <cstdint>
#include <vector>

namespace talvinor::sample {

// One colour, eight bits per channel.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Width x height palette indices, row 0 at the top. Every index is below the
// palette's size; the picture owns both.
class IndexedPicture {
 public:
  // Throws std::invalid_argument for a non-positive size or an empty palette.
  IndexedPicture(int width, int height, std::vector<Rgb> palette);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<Rgb>& Palette() const { return palette_; }

  std::uint8_t At(int x, int y) const { return pixels_[Offset(x, y)]; }
  Rgb ColourAt(int x, int y) const { return palette_[At(x, y)]; }
  // Throws std::out_of_range for an index outside the palette.
  void Set(int x, int y, std::uint8_t index);

  // Replaces the palette by one of the same size (the pixels keep their
  // indices). Throws std::invalid_argument when the sizes differ.
  void ReplacePalette(std::vector<Rgb> palette);

 private:
  std::size_t Offset(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_;
  int height_;
  std::vector<Rgb> palette_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace talvinor::sample
