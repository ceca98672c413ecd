/*
 * Turns shapes in design units into palette indices on a pixel grid of the real size. Colours are
 * registered first and yield the small indices that the paint calls take. Strokes are broken into
 * circles and quadrilaterals, so they end up in the same scan-line fill as other shapes, and that
 * fill alone applies the colour mask. The finished grid and palette are copied into an
 * IndexedPicture at the end, so painting may go on afterwards.
 */
#include "painter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talvinor::sample {

// Bit c stands for palette index c, so {0, 1, 3} becomes binary 1011. Indices must stay below 32,
// which the limit of 16 colours ensures for those given out by Colour.
ColourSet ColourSet::Of(std::initializer_list<std::uint8_t> colours) {
  std::uint32_t bits = 0;
  for (auto c : colours) bits |= 1u << c;
  return ColourSet(bits);
}

ColourSet ColourSet::Except(std::initializer_list<std::uint8_t> colours) {
  std::uint32_t bits = ~0u;
  for (auto c : colours) bits &= ~(1u << c);
  return ColourSet(bits);
}

Painter::Painter(int width, int height)
    : width_(width),
      height_(height),
      scale_x_(width / kDesignWidth),
      scale_y_(height / kDesignHeight),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("picture size must be positive");
}

std::uint8_t Painter::Colour(Rgb rgb) {
  const auto found = std::find(palette_.begin(), palette_.end(), rgb);
  // A repeated colour returns its old index, even when the palette is full; only a new one can hit
  // the limit.
  if (found != palette_.end()) return static_cast<std::uint8_t>(found - palette_.begin());
  if (palette_.size() == kMaxColours) throw std::length_error("a species picture may use at most 16 colours");
  palette_.push_back(rgb);
  return static_cast<std::uint8_t>(palette_.size() - 1);
}

void Painter::Clear(std::uint8_t colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

void Painter::Fill(const Shape& shape, std::uint8_t colour, ColourSet over) {
  // Scan-line fill: each pixel row is sampled through its centre, and the
  // crossings with the contours' edges bound the spans inside (even-odd).
  std::vector<std::vector<Point>> contours;
  double top = height_, bottom = 0;
  for (const auto& contour : shape.Contours()) {
    auto& scaled = contours.emplace_back();
    for (const auto& p : contour) {
      scaled.push_back({p.x * scale_x_, p.y * scale_y_});
      top = std::min(top, scaled.back().y);
      bottom = std::max(bottom, scaled.back().y);
    }
  }
  // Rows outside the picture are cut off here. A shape without points leaves top at height_ and
  // bottom at 0, so the loop over the rows does not run.
  const int first_row = std::max(0, static_cast<int>(std::floor(top)));
  const int last_row = std::min(height_ - 1, static_cast<int>(std::ceil(bottom)));
  std::vector<double> crossings;
  for (int row = first_row; row <= last_row; ++row) {
    const double y = row + 0.5;
    crossings.clear();
    for (const auto& contour : contours) {
      for (std::size_t i = 0, n = contour.size(); i < n; ++i) {
        const Point& a = contour[i];
        const Point& b = contour[(i + 1) % n];
        // Counting an end point on the sample line as above it makes a corner shared by two edges
        // count correctly, and keeps the crossings of a closed contour even in number. Horizontal
        // edges fail the test, so the division never meets a zero height.
        if ((a.y <= y) != (b.y <= y)) crossings.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Pixel x is inside when its centre x + 0.5 lies in [left, right).
      const int from = std::max(0, static_cast<int>(std::ceil(crossings[i] - 0.5)));
      // Crossings at 2.3 and 5.5 give from = 2 and to = 5, hence pixels 2 to 4. The centre 5.5
      // belongs to the next span, so shapes sharing an edge neither overlap nor leave a gap.
      const int to = std::min(width_, static_cast<int>(std::ceil(crossings[i + 1] - 0.5)));
      auto* line = &pixels_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)];
      for (int x = from; x < to; ++x) {
        if (over.Holds(line[x])) line[x] = colour;
      }
    }
  }
}

void Painter::Stroke(std::span<const Point> points, double width, std::uint8_t colour, ColourSet over) {
  const double half = width / 2;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The disc at each point rounds the ends and fills the wedge between segments that meet at an
    // angle. A single point gives just a dot.
    Fill(Circle(points[i], half), colour, over);
    if (i + 1 == points.size()) break;
    const Point a = points[i], b = points[i + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // Repeated points have no direction and would divide by zero below; their disc is already
    // painted.
    if (length == 0) continue;
    // This is the segment's normal, scaled to half the width: from (0, 0) to (10, 0) at width 4 it
    // is (0, 2), giving a rectangle from y = -2 to 2.
    const double nx = -(b.y - a.y) / length * half, ny = (b.x - a.x) / length * half;
    Fill(Polygon({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}), colour,
         over);
  }
}

IndexedPicture Painter::Picture() const {
  if (palette_.empty()) throw std::logic_error("nothing was painted");
  IndexedPicture picture(width_, height_, palette_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Set rejects indices outside the palette, so a paint call with an index that Colour never
      // returned surfaces here as std::out_of_range.
      picture.Set(
          x, y, pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)]);
    }
  }
  return picture;
}

}  // namespace talvinor::sample
