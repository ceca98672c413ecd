// The parts that most fish drawings share: the water behind them, body
// outlines, tails, fins and eyes. Every fish faces left, snout towards x = 0.
#pragma once

#include <cstdint>

#include "painter.h"
#include "shape.h"

namespace talvinor::sample {

// A small deterministic random source (the same numbers on every machine and
// compiler, unlike the standard distributions), for bubbles and spot jitter.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // Uniform in [low, high).
  double Between(double low, double high);

 private:
  std::uint32_t state_;
};

// The four water colours, the first four entries of every palette.
struct Water {
  std::uint8_t deep;
  std::uint8_t mid;
  std::uint8_t light;
  std::uint8_t bubble;
  // The water colours as a set, for paint that must stay off the fish.
  ColourSet Set() const { return ColourSet::Of({deep, mid, light, bubble}); }
  // Everything but water: the fish as painted so far.
  ColourSet Fish() const { return ColourSet::Except({deep, mid, light, bubble}); }
};

// Clears the picture to water: deep blue below, a lighter band with a wavy
// lower edge near the surface, a few slanting light rays and bubbles placed
// by `seed`.
Water PaintWater(Painter& painter, std::uint32_t seed);

// The outline of a body from the snout back to the peduncle, where the tail
// is attached. `hump` is how far along the body (0 to 1) the back is highest,
// `blunt` how steeply the head rises (0 pointed, 1 blunt).
struct Body {
  Point snout;
  double peduncle_x;
  double mid_y;  // centre line at the peduncle
  double peduncle_half;
  double top;     // highest point of the back
  double bottom;  // lowest point of the belly
  double hump = 0.4;
  double belly_hump = 0.45;
  double blunt = 0.5;
};
Shape BodyOutline(const Body& body);

// Tails, attached at the peduncle between `top` and `bottom` and reaching
// `length` to the right; `spread` is half the height of the tail's far edge.
Shape ForkedTail(Point top, Point bottom, double length, double spread, double fork_depth);
Shape RoundTail(Point top, Point bottom, double length, double spread);
Shape TruncateTail(Point top, Point bottom, double length, double spread);

// A fin whose base runs from `a` to `b` and whose outline swings out to
// `tip`; `bulge` bows the outline outwards. The base bows the other way, into
// the body, so paint the body over it afterwards (or use it as a pectoral fin
// with a rounded root).
Shape Fin(Point a, Point tip, Point b, double bulge = 0.15);

// An eye: iris disc, pupil, and a small glint up front.
void PaintEye(Painter& painter, Point centre, double radius, std::uint8_t iris, std::uint8_t pupil, std::uint8_t glint);

}  // namespace talvinor::sample
