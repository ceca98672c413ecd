// Outlines in the design frame of the species pictures (320 x 200 units, y
// growing downwards): closed contours of straight segments, filled by the
// even-odd rule, so a contour inside another cuts a hole.
#pragma once

#include <initializer_list>
#include <vector>

namespace talvinor::sample {

struct Point {
  double x = 0;
  double y = 0;
};

// A point on the cubic Bezier curve p0..p3 at t in [0, 1].
Point Bezier(Point p0, Point p1, Point p2, Point p3, double t);

// `count` + 1 points along the cubic Bezier curve p0..p3, ends included:
// the path of a stroke that follows a curve.
std::vector<Point> BezierPoints(Point p0, Point p1, Point p2, Point p3, int count = 24);

// A set of closed contours. Each MoveTo starts a contour; a contour closes
// itself back to its first point.
class Shape {
 public:
  Shape& MoveTo(Point p);
  // Throws std::logic_error before the first MoveTo.
  Shape& LineTo(Point p);
  // A cubic Bezier curve from the current point, flattened into segments.
  Shape& CurveTo(Point c1, Point c2, Point end);
  // Adds the contours of `other` to this shape.
  Shape& Add(const Shape& other);

  const std::vector<std::vector<Point>>& Contours() const { return contours_; }

 private:
  std::vector<std::vector<Point>> contours_;
};

// A polygon through the given corners.
Shape Polygon(std::initializer_list<Point> corners);
Shape Polygon(const std::vector<Point>& corners);

// An ellipse with radii rx, ry, its x axis turned by `degrees` (clockwise on
// screen, since y grows downwards).
Shape Ellipse(Point centre, double rx, double ry, double degrees = 0);

Shape Circle(Point centre, double radius);

// A ring between two concentric circles.
Shape Ring(Point centre, double outer_radius, double inner_radius);

// The region between two curves that run side by side, each a cubic Bezier
// from left to right: a band that follows the curvature of a body.
Shape BandBetween(Point a0, Point a1, Point a2, Point a3, Point b0, Point b1, Point b2, Point b3);

}  // namespace talvinor::sample
