// Paints flat-coloured shapes onto an indexed picture. Drawing happens in the
// 320 x 200 design frame and is scaled to the picture's real size, so one
// drawing serves pictures of slightly different sizes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "picture.h"
#include "shape.h"

namespace talvinor::sample {

inline constexpr double kDesignWidth = 320;
inline constexpr double kDesignHeight = 200;

// At most this many colours in one picture, so that every picture fits the
// 4-bit kinds of BMP as well.
inline constexpr std::size_t kMaxColours = 16;

// A set of palette indices: the pixels that a paint operation may cover.
class ColourSet {
 public:
  static ColourSet All() { return ColourSet(~0u); }
  static ColourSet Of(std::initializer_list<std::uint8_t> colours);
  static ColourSet Except(std::initializer_list<std::uint8_t> colours);
  bool Holds(std::uint8_t colour) const { return ((bits_ >> colour) & 1u) != 0; }

 private:
  explicit ColourSet(std::uint32_t bits) : bits_(bits) {}
  std::uint32_t bits_;
};

class Painter {
 public:
  // A width x height picture, still without colours and pixels.
  Painter(int width, int height);

  // The palette index of `rgb`, added to the palette on first use. Throws
  // std::length_error past kMaxColours colours.
  std::uint8_t Colour(Rgb rgb);

  // Covers the whole picture with `colour`. Must come before any other paint.
  void Clear(std::uint8_t colour);

  // Paints every pixel whose centre lies inside `shape`; with `over`, only
  // those pixels whose present colour is in the set.
  void Fill(const Shape& shape, std::uint8_t colour, ColourSet over = ColourSet::All());

  // Paints a line of the given width through `points`, with round joins.
  void Stroke(std::span<const Point> points, double width, std::uint8_t colour, ColourSet over = ColourSet::All());

  // The picture as painted so far, with the palette in order of first use.
  // Throws std::logic_error when no colour was ever chosen.
  IndexedPicture Picture() const;

 private:
  int width_;
  int height_;
  double scale_x_;
  double scale_y_;
  std::vector<Rgb> palette_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace talvinor::sample
