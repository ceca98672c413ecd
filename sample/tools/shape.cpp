/*
 * Builds closed outlines as lists of points. Curves are flattened into straight segments as they
 * are added, so whoever reads the contours deals with polygons only. The ready-made figures are
 * all assembled from the basic path calls, and those return the shape itself to allow chaining. A
 * path has to begin with a move, since lines and curves continue from the last point of the newest
 * contour.
 */
#include "shape.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace talvinor::sample {

// The four weights sum to 1. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8, so the handles pull the
// curve without lying on it.
Point Bezier(Point p0, Point p1, Point p2, Point p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

std::vector<Point> BezierPoints(Point p0, Point p1, Point p2, Point p3, int count) {
  std::vector<Point> points;
  points.reserve(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i <= count; ++i) points.push_back(Bezier(p0, p1, p2, p3, static_cast<double>(i) / count));
  return points;
}

Shape& Shape::MoveTo(Point p) {
  contours_.push_back({p});
  return *this;
}

Shape& Shape::LineTo(Point p) {
  if (contours_.empty()) throw std::logic_error("LineTo before MoveTo");
  contours_.back().push_back(p);
  return *this;
}

Shape& Shape::CurveTo(Point c1, Point c2, Point end) {
  if (contours_.empty()) throw std::logic_error("CurveTo before MoveTo");
  const Point start = contours_.back().back();
  const auto points = BezierPoints(start, c1, c2, end);
  // The first Bezier point equals the current one and is skipped, so a curve adds 24 points and no
  // zero-length edge.
  contours_.back().insert(contours_.back().end(), points.begin() + 1, points.end());
  return *this;
}

Shape& Shape::Add(const Shape& other) {
  contours_.insert(contours_.end(), other.contours_.begin(), other.contours_.end());
  return *this;
}

// The explicit vector selects the other overload; passing the list on would call this function
// again.
Shape Polygon(std::initializer_list<Point> corners) { return Polygon(std::vector<Point>(corners)); }

Shape Polygon(const std::vector<Point>& corners) {
  Shape shape;
  if (corners.empty()) return shape;
  shape.MoveTo(corners.front());
  for (std::size_t i = 1; i < corners.size(); ++i) shape.LineTo(corners[i]);
  return shape;
}

Shape Ellipse(Point centre, double rx, double ry, double degrees) {
  // Enough corners that even the largest body outline looks round.
  constexpr int kCorners = 72;
  const double turn = degrees * std::numbers::pi / 180;
  const double cos_turn = std::cos(turn), sin_turn = std::sin(turn);
  std::vector<Point> corners;
  corners.reserve(kCorners);
  for (int i = 0; i < kCorners; ++i) {
    const double a = 2 * std::numbers::pi * i / kCorners;
    const double x = rx * std::cos(a), y = ry * std::sin(a);
    // Turns the unrotated point about the origin, then shifts it to the centre. With 90 degrees,
    // (rx, 0) lands rx below the centre.
    corners.push_back({centre.x + x * cos_turn - y * sin_turn, centre.y + x * sin_turn + y * cos_turn});
  }
  return Polygon(corners);
}

Shape Circle(Point centre, double radius) { return Ellipse(centre, radius, radius); }

Shape Ring(Point centre, double outer_radius, double inner_radius) {
  // The inner circle becomes a hole through the even-odd rule, whichever way the two contours run.
  return Circle(centre, outer_radius).Add(Circle(centre, inner_radius));
}

Shape BandBetween(Point a0, Point a1, Point a2, Point a3, Point b0, Point b1, Point b2, Point b3) {
  Shape shape;
  // The second curve is traced backwards, with its handles swapped to keep its form. Going from a3
  // to b0 instead would cross the band and twist it.
  shape.MoveTo(a0).CurveTo(a1, a2, a3).LineTo(b3).CurveTo(b2, b1, b0);
  return shape;
}

}  // namespace talvinor::sample
