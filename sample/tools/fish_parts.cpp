/*
 * Builds the scenery and body parts of a fish drawing in the 320 x 200 design frame. The water
 * routine and the eye paint straight onto a Painter, while the outline functions only return a
 * Shape that the caller fills. Water has to come first, because it clears the picture and takes
 * its four colours from the palette before the fish does. The random source advances one shared
 * state with each draw, so the order of calls decides where rays and bubbles land.
 */
#include "fish_parts.h"

#include <cmath>
#include <vector>

namespace talvinor::sample {

double Dice::Between(double low, double high) {
  // xorshift32: short, fast and identical everywhere.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  // Dividing by 2^32 maps the 32-bit state into [0, 1): a state of 2^31 gives 0.5, the midpoint
  // between low and high.
  return low + (high - low) * (state_ / 4294967296.0);
}

Water PaintWater(Painter& painter, std::uint32_t seed) {
  Water water{painter.Colour({22, 70, 128}), painter.Colour({36, 104, 168}), painter.Colour({84, 150, 204}),
              painter.Colour({178, 222, 244})};
  painter.Clear(water.deep);
  Dice dice(seed);

  Shape band;
  band.MoveTo({0, 0}).LineTo({kDesignWidth, 0}).LineTo({kDesignWidth, 70});
  // One phase serves both wavy edges. An extra draw before or between the existing ones would move
  // all rays and bubbles that follow.
  const double phase = dice.Between(0, 6.28);
  // The outline has just gone along the top to the right-hand side, so the wave is traced from
  // right to left in steps of 10 units. Its height stays between 58 and 74; counting upwards would
  // make the contour cross itself.
  for (int i = 32; i >= 0; --i) {
    const double x = kDesignWidth * i / 32;
    band.LineTo({x, 66 + 8 * std::sin(x / 37 + phase)});
  }
  painter.Fill(band, water.mid);
  Shape surface;
  surface.MoveTo({0, 0}).LineTo({kDesignWidth, 0}).LineTo({kDesignWidth, 18});
  for (int i = 32; i >= 0; --i) {
    const double x = kDesignWidth * i / 32;
    surface.LineTo({x, 16 + 4 * std::sin(x / 23 + phase * 2)});
  }
  painter.Fill(surface, water.light);

  // Light rays slanting down from the surface.
  for (int i = 0; i < 3; ++i) {
    const double x = dice.Between(20, 300);
    const double w = dice.Between(8, 16);
    // Restricting the ray to the deep colour makes it end at the band's wavy edge instead of
    // showing inside the lighter layers. It widens downwards to 2.5 times its top width: w = 10
    // gives 25 units at the bottom.
    painter.Fill(Polygon({{x, 0}, {x + w, 0}, {x - 40 + w * 2.5, 200}, {x - 40, 200}}), water.mid,
                 ColourSet::Of({water.deep}));
  }
  for (int i = 0; i < 7; ++i) {
    // Braced initialisers are evaluated left to right, so x is drawn before y with every compiler.
    // Plain function arguments would not promise that order.
    const Point p{dice.Between(8, 312), dice.Between(24, 190)};
    const double r = dice.Between(1.6, 3.6);
    painter.Fill(Ring(p, r, r * 0.45), water.bubble, water.Set());
  }
  return water;
}

// Runs from the snout over the back to the peduncle, down its short edge and back along the belly.
// The control points beside the highest and lowest points share their y, so the outline is level
// there and has no kink. `blunt` shapes the head: at 0 the first handle lies 0.14 of the length
// behind the snout and 0.35 of the way up, at 1 it stands right above the snout at 0.95, which
// gives a steep forehead.
Shape BodyOutline(const Body& b) {
  const double length = b.peduncle_x - b.snout.x;
  const Point back{b.snout.x + b.hump * length, b.top};
  const Point belly{b.snout.x + b.belly_hump * length, b.bottom};
  const Point peduncle_top{b.peduncle_x, b.mid_y - b.peduncle_half};
  const Point peduncle_bottom{b.peduncle_x, b.mid_y + b.peduncle_half};
  const double lead = (1 - b.blunt) * 0.14 * length;
  Shape shape;
  shape.MoveTo(b.snout)
      .CurveTo({b.snout.x + lead, b.snout.y - (b.snout.y - b.top) * (0.35 + 0.6 * b.blunt)},
               {back.x - 0.22 * length, b.top}, back)
      .CurveTo({back.x + 0.25 * length, b.top}, {b.peduncle_x - 0.18 * length, peduncle_top.y}, peduncle_top)
      .LineTo(peduncle_bottom)
      .CurveTo({b.peduncle_x - 0.18 * length, peduncle_bottom.y}, {belly.x + 0.25 * length, b.bottom}, belly)
      .CurveTo({belly.x - 0.22 * length, b.bottom},
               {b.snout.x + lead, b.snout.y + (b.bottom - b.snout.y) * (0.35 + 0.6 * b.blunt)}, b.snout);
  return shape;
}

// Starts and ends 4 units left of the peduncle so that tail and body overlap without a gap. The
// notch lies on the centre line, `fork_depth` short of the tips: length 40 and depth 15 put it 25
// units right of the peduncle.
Shape ForkedTail(Point top, Point bottom, double length, double spread, double fork_depth) {
  const double mid = (top.y + bottom.y) / 2;
  const double x = top.x;
  Shape shape;
  shape.MoveTo({x - 4, top.y})
      .CurveTo({x + length * 0.45, top.y - spread * 0.2}, {x + length * 0.8, mid - spread * 0.8},
               {x + length, mid - spread})
      .CurveTo({x + length - fork_depth * 0.5, mid - spread * 0.5}, {x + length - fork_depth, mid - spread * 0.15},
               {x + length - fork_depth, mid})
      .CurveTo({x + length - fork_depth, mid + spread * 0.15}, {x + length - fork_depth * 0.5, mid + spread * 0.5},
               {x + length, mid + spread})
      .CurveTo({x + length * 0.8, mid + spread * 0.8}, {x + length * 0.45, bottom.y + spread * 0.2}, {x - 4, bottom.y});
  return shape;
}

Shape RoundTail(Point top, Point bottom, double length, double spread) {
  const double mid = (top.y + bottom.y) / 2;
  const double x = top.x;
  Shape shape;
  // The far corners sit at 0.85 of the length, and handles at 1.05 push the edge between them
  // outwards. Halfway along, the curve reaches (2 * 0.85 + 6 * 1.05) / 8 = 1.0, exactly `length`.
  shape.MoveTo({x - 4, top.y})
      .CurveTo({x + length * 0.4, top.y - spread * 0.3}, {x + length * 0.7, mid - spread},
               {x + length * 0.85, mid - spread * 0.8})
      .CurveTo({x + length * 1.05, mid - spread * 0.45}, {x + length * 1.05, mid + spread * 0.45},
               {x + length * 0.85, mid + spread * 0.8})
      .CurveTo({x + length * 0.7, mid + spread}, {x + length * 0.4, bottom.y + spread * 0.3}, {x - 4, bottom.y});
  return shape;
}

Shape TruncateTail(Point top, Point bottom, double length, double spread) {
  const double mid = (top.y + bottom.y) / 2;
  const double x = top.x;
  Shape shape;
  // Here the handles of the far edge lie at 0.96, inside the corners, so the edge curves in
  // slightly, to 0.97 of the length at its middle.
  shape.MoveTo({x - 4, top.y})
      .CurveTo({x + length * 0.5, top.y - spread * 0.3}, {x + length * 0.85, mid - spread}, {x + length, mid - spread})
      .CurveTo({x + length * 0.96, mid - spread * 0.3}, {x + length * 0.96, mid + spread * 0.3},
               {x + length, mid + spread})
      .CurveTo({x + length * 0.85, mid + spread}, {x + length * 0.5, bottom.y + spread * 0.3}, {x - 4, bottom.y});
  return shape;
}

Shape Fin(Point a, Point tip, Point b, double bulge) {
  // Bow each side outwards, away from the midpoint of the base.
  const Point base_mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
  // Takes the point at fraction t of a side and moves it away from the middle of the base by
  // `bulge` times its distance. With a = (0, 0), b = (20, 0), tip = (10, -20) and bulge 0.15,
  // bowed(a, tip, 0.35) turns (3.5, -7) into (2.525, -8.05).
  auto bowed = [&](Point from, Point to, double t) {
    const Point m{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    return Point{m.x + (m.x - base_mid.x) * bulge, m.y + (m.y - base_mid.y) * bulge};
  };
  Shape shape;
  shape.MoveTo(a)
      .CurveTo(bowed(a, tip, 0.35), bowed(a, tip, 0.75), tip)
      .CurveTo(bowed(tip, b, 0.25), bowed(tip, b, 0.65), b);
  // The base dips away from the tip, under the body that is painted over it,
  // so no water shows between a curved back and a straight fin base.
  const Point dip{(base_mid.x - tip.x) * 0.35, (base_mid.y - tip.y) * 0.35};
  // The handles are the thirds of the base shifted by `dip`, so the curve sinks by three quarters
  // of it at most. For a base 20 units from the tip, dip is 7 and the root reaches 5.25 units into
  // the body.
  shape.CurveTo({b.x + (a.x - b.x) / 3 + dip.x, b.y + (a.y - b.y) / 3 + dip.y},
                {b.x + (a.x - b.x) * 2 / 3 + dip.x, b.y + (a.y - b.y) * 2 / 3 + dip.y}, a);
  return shape;
}

void PaintEye(Painter& painter, Point centre, double radius, std::uint8_t iris, std::uint8_t pupil,
              std::uint8_t glint) {
  // The discs cover one another, so iris, pupil and glint must be painted in this order, and after
  // the body.
  painter.Fill(Circle(centre, radius), iris);
  painter.Fill(Circle(centre, radius * 0.62), pupil);
  painter.Fill(Circle({centre.x - radius * 0.25, centre.y - radius * 0.25}, radius * 0.2), glint);
}

}  // namespace talvinor::sample
