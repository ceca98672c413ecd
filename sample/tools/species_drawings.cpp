// The drawings of the species pictures, one function per species, each in
// the 320 x 200 design frame with the fish facing left. Colours are flat and
// few (at most 16 per picture, water included), so that every BMP kind holds
// the picture without loss.
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "fish_parts.h"
#include "painter.h"
#include "species_catalogue.h"

namespace talvinor::sample {
namespace {

using Colour = std::uint8_t;

// These off-black and off-white shades are shared by many of the pictures, so a change here
// recolours all of those at once. A picture that needs another shade declares its own, as
// PaletteSurgeonfish does for black and YellowtailSnapper for white.
constexpr Rgb kBlack{18, 18, 22};
constexpr Rgb kWhite{246, 246, 240};

// A point of a cubic curve's control polygon that makes the curve from a to
// b pass through `through` halfway.
Point Through(Point a, Point through, Point b) {
  // The result has to serve as both inner control points. A cubic at t = 0.5 is a/8 + 3c/8 + 3c/8
  // + b/8, so solving for c takes off an eighth of each end and divides by 0.75. For x values 90,
  // 81, 90 this gives (81 - 22.5) / 0.75 = 78: the control point lies beyond the curve, which
  // itself only gets as far as 81.
  return {(through.x - 0.125 * (a.x + b.x)) / 0.75, (through.y - 0.125 * (a.y + b.y)) / 0.75};
}

// A band of the given width whose left edge runs from `top` through `mid` to
// `bottom`: the vertical bars of banded fish.
Shape Bar(Point top, Point mid, Point bottom, double width) {
  // `mid` is a point on the edge itself, not a control point, so callers can read it straight off
  // the design frame.
  const Point c = Through(top, mid, bottom);
  // The width is measured horizontally, because the right edge is the left edge moved sideways. A
  // slanting bar is therefore thinner across its own direction than `width` says.
  const Point d{width, 0};
  auto add = [](Point p, Point q) { return Point{p.x + q.x, p.y + q.y}; };
  return BandBetween(top, c, c, bottom, add(top, d), add(c, d), add(c, d), add(bottom, d));
}

// A band of the given thickness whose upper edge runs from `left` through
// `mid` to `right`: the lengthwise stripes.
Shape Stripe(Point left, Point mid, Point right, double thickness) {
  // This is Bar turned on its side: the lower edge is the upper one moved straight down, so the
  // thickness is vertical even where the stripe slopes.
  const Point c = Through(left, mid, right);
  auto down = [&](Point p) { return Point{p.x, p.y + thickness}; };
  return BandBetween(left, c, c, right, down(left), down(c), down(c), down(right));
}

// Round spots on a jittered grid over the box, each painted only over `over`.
void Spots(Painter& p, Dice& dice, Point from, Point to, double spacing, double radius, Colour colour, ColourSet over) {
  // Counts rows only for their parity, which decides the sideways shift below.
  int row = 0;
  // Rows lie 0.87 of the spacing apart, close to the height of an equilateral triangle of side 1.
  // With the half-step shift, neighbours are about equally far apart in all directions. The
  // spacing must be positive, or neither loop would end.
  for (double y = from.y; y <= to.y; y += spacing * 0.87, ++row) {
    // Odd rows start half a spacing further right. Both bounds are inclusive.
    for (double x = from.x + (row % 2) * spacing / 2; x <= to.x; x += spacing) {
      // The jitter is up to a fifth of the spacing each way, so a centre can fall slightly outside
      // the box; it is `over`, not the box, that keeps spots on the fish. The braces fix the order
      // of evaluation, x before y, so the same dice give the same picture on every compiler.
      const Point c{x + dice.Between(-0.2, 0.2) * spacing, y + dice.Between(-0.2, 0.2) * spacing};
      // The third draw for the spot scales its radius to between 80 and 115 percent. Three draws
      // are used up even when the spot lands on no colour of `over` and leaves no mark.
      p.Fill(Circle(c, radius * dice.Between(0.8, 1.15)), colour, over);
    }
  }
}

// The line of the gill cover: a short arc behind the eye.
void GillLine(Painter& p, Point top, Point mid, Point bottom, double width, Colour colour, ColourSet over) {
  // Uses the same halfway rule as Bar, so `mid` is where the arc really passes.
  const Point c = Through(top, mid, bottom);
  p.Stroke(BezierPoints(top, c, c, bottom, 12), width, colour, over);
}

// The drawings share one scheme. Water comes first, then fins and tail, then the body over their
// roots, then the markings, with the eye at or near the end. Markings are mostly held in place by
// a ColourSet, which looks at the colour already on the canvas and knows nothing of shapes. Moving
// a step can therefore change where later steps are able to paint.
IndexedPicture ClownTriggerfish(int width, int height) {
  Painter p(width, height);
  // The number differs in each picture and equals the species number less 90000: 10 here for
  // 90010. Where a drawing also uses Dice, it gives them one more than this, here 11.
  PaintWater(p, 10);
  const Colour black = p.Colour(kBlack), white = p.Colour(kWhite), yellow = p.Colour({246, 200, 30}),
               orange = p.Colour({240, 130, 40}), pale = p.Colour({236, 226, 180});
  p.Fill(Fin({148, 62}, {212, 52}, {232, 92}, 0.1), pale);
  p.Fill(Fin({148, 150}, {212, 160}, {232, 118}, 0.1), pale);
  p.Fill(Fin({112, 58}, {118, 26}, {134, 52}, 0.05), black);
  p.Fill(TruncateTail({234, 92}, {234, 118}, 44, 30), black);
  p.Fill(Stripe({248, 91}, {256, 100}, {250, 110}, 0), pale);
  p.Fill(Bar({250, 82}, {254, 105}, {250, 128}, 7), pale, ColourSet::Of({black}));
  // Painted after fins and tail so that it covers their roots. It also has to come before the
  // markings, which look for its black.
  p.Fill(BodyOutline({{42, 112}, 236, 105, 13, 52, 160, 0.48, 0.5, 0.35}), black);
  // The leopard saddle on the back.
  p.Fill(Ellipse({150, 76}, 46, 21, 4), yellow, ColourSet::Of({black}));
  // Both Spots calls draw from these dice in turn, so a change to the saddle's grid also moves the
  // white belly spots.
  Dice dice(11);
  // The box is a plain rectangle; the limit to yellow trims the spots to the saddle. The rows
  // start at y = 60, 71.31, 82.62 and 93.93 with seven spots each, so 28 spots take 84 draws
  // before the belly spots begin.
  Spots(p, dice, {108, 60}, {196, 96}, 13, 3.4, black, ColourSet::Of({yellow}));
  // Big white spots on the belly.
  Spots(p, dice, {84, 128}, {226, 168}, 24, 9, white, ColourSet::Of({black}));
  p.Fill(Ellipse({46, 112}, 11, 8), orange, ColourSet::Of({black}));
  p.Fill(Bar({70, 80}, {64, 104}, {60, 126}, 8), yellow, ColourSet::Of({black}));
  // Painted without a colour limit, so it covers black skin and white spots alike.
  p.Fill(Ellipse({130, 120}, 14, 7, -20), pale);
  PaintEye(p, {92, 86}, 7, yellow, black, white);
  return p.Picture();
}

IndexedPicture PaletteSurgeonfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 20);
  const Colour blue = p.Colour({36, 70, 210}), black = p.Colour({16, 18, 40}), yellow = p.Colour({250, 212, 20}),
               pale = p.Colour({120, 170, 240}), white = p.Colour(kWhite);
  p.Fill(Fin({80, 64}, {170, 36}, {236, 96}, 0.2), blue);
  p.Fill(Fin({100, 152}, {180, 170}, {236, 114}, 0.2), blue);
  p.Stroke(BezierPoints({80, 62}, {130, 40}, {190, 42}, {238, 94}), 3, black);
  p.Stroke(BezierPoints({100, 154}, {140, 172}, {200, 168}, {238, 116}), 3, black);
  p.Fill(ForkedTail({236, 96}, {236, 114}, 52, 36, 8), yellow);
  p.Stroke(BezierPoints({240, 95}, {262, 86}, {278, 76}, {288, 68}), 4, black);
  p.Stroke(BezierPoints({240, 115}, {262, 124}, {278, 134}, {288, 142}), 4, black);
  p.Fill(BodyOutline({{52, 106}, 238, 105, 10, 52, 158, 0.4, 0.45, 0.75}), blue);
  // The upper and lower fins have the same blue as the body, so this set covers them too and the
  // black sweep can run on over them where it reaches that far.
  const ColourSet body = ColourSet::Of({blue});
  // The black "palette": a sweep from the eye to the tail with a loop below
  // that encloses a blue patch.
  p.Fill(BandBetween({84, 74}, {130, 54}, {200, 62}, {240, 100}, {84, 94}, {130, 80}, {190, 88}, {240, 110}), black,
         body);
  // First the whole loop is laid down as a solid black ellipse.
  p.Fill(Ellipse({172, 108}, 54, 27, -12), black, body);
  // Then its middle is turned back to blue, which leaves a black ring. The limit to black keeps
  // this patch from touching anything else, and it works only after the solid ellipse is in place.
  p.Fill(Ellipse({176, 106}, 36, 13, -12), blue, ColourSet::Of({black}));
  p.Fill(Fin({112, 118}, {140, 146}, {124, 112}, 0.2), yellow);
  PaintEye(p, {80, 92}, 7.5, black, black, white);
  // The eye is given black twice and sits where the black sweep begins, so this ring is what sets
  // it off. Its outer radius of 7.5 is that of the eye and has to change with it.
  p.Fill(Ring({80, 92}, 7.5, 5.5), pale);
  p.Fill(Circle({244, 105}, 4), yellow);
  return p.Picture();
}

IndexedPicture ClownAnemonefish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 30);
  const Colour orange = p.Colour({246, 118, 20}), white = p.Colour(kWhite), black = p.Colour(kBlack),
               dark = p.Colour({170, 70, 14});
  // Fins: orange with a black margin.
  for (int layer = 0; layer < 2; ++layer) {
    // The first pass draws fins and tail 4 units larger in black, the second draws them at true
    // size in orange. The upper fin's tip is at y = 32 in black and y = 36 in orange, while the
    // roots coincide, so the margin is widest at the tip and runs out towards the body. In the
    // other order black would cover the orange.
    const double g = layer == 0 ? 4 : 0;
    const Colour c = layer == 0 ? black : orange;
    p.Fill(Fin({92, 66}, {120, 36 - g}, {150, 58}, 0.25), c);
    p.Fill(Fin({150, 58}, {192, 40 - g}, {222, 88}, 0.25), c);
    p.Fill(Fin({150, 156}, {190, 174 + g}, {220, 124}, 0.25), c);
    p.Fill(RoundTail({220, 92}, {220, 124}, 58 + g, 44 + g), c);
    p.Fill(Fin({104, 150}, {118, 178 + g}, {130, 152}, 0.3), c);
  }
  // Comes after both passes, so no black margin is left across the body where the fins join it.
  p.Fill(BodyOutline({{56, 112}, 224, 108, 17, 56, 158, 0.42, 0.45, 0.85}), orange);
  const ColourSet body = ColourSet::Of({orange});
  // Three white bands with black edges: head, middle (bulging forwards) and
  // tail base.
  p.Fill(Bar({90, 50}, {81, 110}, {90, 170}, 21), black, body);
  // The white starts 3 units in and is 6 narrower than the black below it: black covers 81 to 102
  // at mid-height and white 84 to 99, which leaves an edge of 3 on either side. The two bars must
  // be moved together.
  p.Fill(Bar({93, 50}, {84, 110}, {93, 170}, 15), white, ColourSet::Of({black}));
  // The bars run well above and below the body on purpose. The limit to orange cuts them off at
  // the outline, and lets them continue onto the orange of the fins.
  p.Fill(Bar({148, 40}, {130, 106}, {146, 176}, 24), black, body);
  p.Fill(Bar({151, 40}, {133, 106}, {149, 176}, 18), white, ColourSet::Of({black}));
  p.Fill(Bar({207, 80}, {203, 108}, {207, 136}, 15), black, body);
  p.Fill(Bar({210, 80}, {206, 108}, {210, 136}, 9), white, ColourSet::Of({black}));
  p.Fill(Fin({96, 116}, {126, 132}, {100, 124}, 0.3), orange);
  PaintEye(p, {72, 100}, 8, dark, black, white);
  p.Stroke(BezierPoints({56, 114}, {60, 118}, {64, 119}, {68, 118}, 6), 1.5, dark);
  return p.Picture();
}

IndexedPicture EmperorAngelfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 40);
  const Colour blue = p.Colour({28, 50, 160}), yellow = p.Colour({250, 206, 40}), navy = p.Colour({12, 18, 60}),
               sky = p.Colour({130, 200, 250}), white = p.Colour(kWhite), black = p.Colour(kBlack);
  p.Fill(Fin({90, 56}, {200, 40}, {236, 98}, 0.2), blue);
  // The lower fin is navy rather than blue, which keeps the yellow stripes off it; the upper fin
  // shares the body's blue and does take them.
  p.Fill(Fin({100, 158}, {190, 176}, {234, 116}, 0.2), navy);
  p.Stroke(BezierPoints({110, 160}, {150, 172}, {190, 168}, {226, 124}), 2, sky);
  p.Stroke(BezierPoints({120, 166}, {160, 174}, {196, 160}, {222, 130}), 2, sky);
  p.Fill(RoundTail({234, 96}, {234, 118}, 48, 30), yellow);
  p.Fill(BodyOutline({{50, 110}, 238, 107, 11, 50, 164, 0.42, 0.46, 0.85}), blue);
  const ColourSet body = ColourSet::Of({blue});
  // Yellow stripes along the body, bowing with its shape, over fin and body.
  for (int i = 0; i < 11; ++i) {
    // The eleven stripes have y from 48 to 163. The first passes through 62, 44 and 54 from front
    // to back, so it arches upwards. A step of 11.5 with a thickness of 4.2 leaves 7.3 units of
    // blue between stripes, and the start at x = 96 leaves the face free of them.
    const double y = 48 + i * 11.5;
    p.Fill(Stripe({96, y + 14}, {170, y - 4}, {240, y + 6}, 4.2), yellow, body);
  }
  // Dark mask through the eye, edged in sky blue, and the dark band behind the head.
  p.Fill(Bar({74, 64}, {66, 96}, {60, 124}, 22), sky, body);
  // The sky bar below is 22 wide and this one 16, moved in by 3, so a sky edge of 3 shows on both
  // sides.
  p.Fill(Bar({77, 64}, {69, 96}, {63, 124}, 16), navy, ColourSet::Of({sky}));
  // This band takes only blue pixels. The yellow stripes are already there from x = 96 onwards, so
  // they stay visible where they cross it. Painting the band before the stripes would not change
  // that unless its colours were also left out of the stripes' set.
  p.Fill(Bar({108, 70}, {102, 118}, {110, 160}, 22), sky, body);
  p.Fill(Bar({111, 70}, {105, 118}, {113, 160}, 16), navy, ColourSet::Of({sky}));
  p.Fill(Ellipse({54, 118}, 10, 8), sky, body);
  PaintEye(p, {74, 92}, 6.5, navy, black, white);
  // The eye's navy would merge with the navy mask around it; this ring separates the two.
  p.Fill(Ring({74, 92}, 6.5, 5), yellow);
  return p.Picture();
}

// The table stores this picture as a 4-bit kind, whose pixels can name 16 colours and no more. The
// limit of 16, water included, is therefore a hard one here.
IndexedPicture MoorishIdol(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 50);
  const Colour cream = p.Colour({248, 242, 214}), black = p.Colour(kBlack), yellow = p.Colour({250, 218, 40}),
               orange = p.Colour({240, 140, 40}), white = p.Colour(kWhite);
  // The long dorsal filament sweeping back over the body.
  p.Fill(Fin({96, 52}, {116, 18}, {164, 56}, 0.05), cream);
  p.Stroke(BezierPoints({114, 20}, {170, 8}, {240, 18}, {300, 52}, 30), 3.5, cream);
  p.Fill(Fin({100, 168}, {150, 194}, {190, 150}, 0.2), black);
  p.Fill(ForkedTail({212, 104}, {212, 120}, 34, 24, 10), black);
  p.Stroke(BezierPoints({244, 90}, {236, 104}, {236, 120}, {244, 134}, 10), 2.5, white);
  p.Fill(BodyOutline({{44, 128}, 214, 112, 8, 44, 178, 0.36, 0.42, 1.0}), cream);
  // The drawn-out snout is joined to the body by using the same cream, so the later markings treat
  // the two as one surface.
  p.Fill(Polygon({{22, 130}, {50, 120}, {54, 136}, {24, 136}}), cream);
  const ColourSet body = ColourSet::Of({cream});
  p.Fill(Bar({60, 40}, {56, 120}, {86, 190}, 36), black, body);
  // The bar starts at y = 20 for a reason. The filament is also cream and passes over x = 140 to
  // 172 at about y = 15 or 16, so a bar that began higher would blacken a piece of it.
  p.Fill(Bar({140, 20}, {144, 110}, {150, 196}, 32), black, body);
  p.Fill(Bar({190, 60}, {192, 112}, {188, 170}, 18), yellow, body);
  p.Fill(Ellipse({40, 124}, 12, 5, -10), orange, body);
  // The wide black bar leans backwards and at y = 170 reaches about x = 112, past this bar's left
  // edge at 110. The limit to cream lets the black win there.
  p.Fill(Bar({104, 60}, {100, 110}, {110, 170}, 4), yellow, body);
  PaintEye(p, {78, 102}, 6, cream, black, white);
  return p.Picture();
}

// Stored as a run-length 4-bit kind, so this picture too can hold no more than 16 colours, water
// included.
IndexedPicture CopperbandButterflyfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 60);
  const Colour silver = p.Colour({236, 238, 236}), copper = p.Colour({236, 134, 36}), black = p.Colour(kBlack),
               white = p.Colour({255, 255, 255}), clear = p.Colour({190, 214, 226});
  p.Fill(Fin({110, 58}, {196, 40}, {226, 96}, 0.2), silver);
  p.Fill(Fin({120, 156}, {196, 172}, {224, 116}, 0.2), silver);
  p.Fill(TruncateTail({226, 96}, {226, 116}, 40, 26), clear);
  p.Fill(BodyOutline({{70, 106}, 228, 106, 9, 48, 164, 0.45, 0.45, 0.6}), silver);
  // The long beak.
  p.Fill(Polygon({{28, 104}, {74, 96}, {76, 114}, {28, 110}}), silver);
  const ColourSet body = ColourSet::Of({silver});
  const std::array<double, 4> xs{84, 124, 166, 204};
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // The last bar is narrower, and it is picked by its index. Adding or reordering entries of
    // `xs` means changing this test as well.
    const double x = xs[i], w = i == 3 ? 16 : 20;
    // The black bar is 5 wider than the copper one, which is set in by 2.5. For the first bar,
    // black covers 84 to 109 at mid-height and copper 86.5 to 106.5. Both overrun the body and are
    // trimmed by colour; the silver fins take the bars too.
    p.Fill(Bar({x + 8, 30}, {x, 106}, {x + 8, 184}, w + 5), black, body);
    p.Fill(Bar({x + 10.5, 30}, {x + 2.5, 106}, {x + 10.5, 184}, w), copper, ColourSet::Of({black}));
  }
  p.Fill(Polygon({{28, 104}, {60, 98}, {60, 112}, {28, 110}}), copper, ColourSet::Of({silver}));
  // The false eye on the rear of the dorsal fin.
  p.Fill(Circle({200, 70}, 9), white);
  // A smaller disc on the white one leaves a white ring 2.5 wide. Neither disc has a colour limit,
  // so the false eye covers the last bar where they overlap.
  p.Fill(Circle({200, 70}, 6.5), black);
  p.Fill(Bar({224, 92}, {222, 106}, {224, 120}, 4), black);
  PaintEye(p, {86, 96}, 5.5, black, black, white);
  return p.Picture();
}

IndexedPicture RedLionfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 70);
  const Colour red = p.Colour({168, 34, 30}), cream = p.Colour({246, 228, 212}), pink = p.Colour({230, 168, 160}),
               black = p.Colour(kBlack), white = p.Colour(kWhite), dark = p.Colour({96, 20, 20});
  // Venomous dorsal spines, banded red and cream, with a thin membrane.
  for (int i = 0; i < 13; ++i) {
    const double x = 88 + i * 10.5;
    // Ten spines shorten steadily from 66 to 39; the last three are all 26 long.
    const double len = i < 10 ? 66 - i * 3.0 : 26;
    const Point base{x, 80}, tip{x + 12, 80 - len};
    for (int s = 0; s < 6; ++s) {
      const double t0 = s / 6.0, t1 = (s + 1) / 6.0;
      // Each piece is one sixth of the straight line from base to tip. The first spine runs from
      // (88, 80) to (100, 14), so each of its pieces goes 2 to the right and 11 up, red first and
      // cream last.
      const std::vector<Point> piece{{base.x + (tip.x - base.x) * t0, base.y + (tip.y - base.y) * t0},
                                     {base.x + (tip.x - base.x) * t1, base.y + (tip.y - base.y) * t1}};
      p.Stroke(piece, 2.4, s % 2 == 0 ? red : cream);
    }
  }
  p.Fill(Fin({176, 140}, {206, 172}, {214, 128}, 0.2), pink);
  p.Fill(RoundTail({218, 100}, {218, 120}, 46, 34), pink);
  Dice dice(71);
  // Only the tail lies in this box. The limit to pink trims the spots to its outline and keeps
  // them off the water.
  Spots(p, dice, {226, 78}, {268, 142}, 10, 2, red, ColourSet::Of({pink}));
  p.Fill(BodyOutline({{58, 112}, 220, 110, 10, 72, 146, 0.4, 0.45, 0.6}), cream);
  // The cream pieces of the spines belong to this set too, so a bar can colour a spine where it
  // reaches above the back.
  const ColourSet body = ColourSet::Of({cream});
  for (int i = 0; i < 12; ++i) {
    const double x = 66 + i * 13.5;
    // Every third bar, starting with the first, is darker and 7 wide; the others are red and 5
    // wide.
    p.Fill(Bar({x + 6, 60}, {x, 110}, {x + 4, 160}, i % 3 == 0 ? 7 : 5), i % 3 == 0 ? dark : red, body);
  }
  // The great fan of the pectoral fin: a pale membrane between red rays,
  // crossed by cream bands, its edge scalloped between the ray tips.
  const Point root{98, 116};
  // There must be at least one ray, because the outline of the fan starts at the first tip.
  constexpr int kRays = 11;
  std::vector<Point> tips;
  for (int i = 0; i < kRays; ++i) {
    // The rays run from 14 to 79 degrees. With y growing downwards, this opens the fan back and
    // down from the root.
    const double a = (14 + i * 6.5) * std::numbers::pi / 180;
    // The tips lie on an ellipse of 128 by 84 around the root. The first comes out at about (222,
    // 136) and the last at about (122, 198.5), just inside the 200 units of the design frame, so a
    // larger height or angle soon leaves it.
    tips.push_back({root.x + 128 * std::cos(a), root.y + 84 * std::sin(a)});
  }
  Shape fan;
  fan.MoveTo(root).LineTo(tips.front());
  for (int i = 1; i < kRays; ++i) {
    const Point a = tips[static_cast<std::size_t>(i - 1)], b = tips[static_cast<std::size_t>(i)];
    // Moves the midpoint between two tips 12 percent of the way back to the root: 0.06 is applied
    // to the sum of both tips, which is twice the midpoint. A midpoint 100 units from the root
    // ends up 88 away, which makes the notch between two rays.
    const Point m{(a.x + b.x) / 2 - (a.x + b.x - 2 * root.x) * 0.06, (a.y + b.y) / 2 - (a.y + b.y - 2 * root.y) * 0.06};
    fan.LineTo(m).LineTo(b);
  }
  p.Fill(fan, pink);
  for (double r : {0.45, 0.7}) {
    // The two ellipses bound a band 9 wide at the sides and 6 at the bottom. At r = 0.45 they
    // measure 57.6 by 37.8 and 48.6 by 31.8. The outer one keeps the proportions of the ellipse of
    // tips, so it crosses each ray at the same fraction of its length.
    p.Fill(Ellipse(root, 128 * r, 84 * r).Add(Ellipse(root, 128 * r - 9, 84 * r - 6)), cream, ColourSet::Of({pink}));
  }
  // The rays come after membrane and bands, so they run unbroken from root to tip.
  for (const Point& tip : tips) p.Stroke(std::vector<Point>{root, tip}, 2.2, red);
  p.Stroke(BezierPoints({70, 96}, {66, 86}, {62, 78}, {56, 70}, 6), 2, red);
  PaintEye(p, {80, 100}, 6, red, black, white);
  return p.Picture();
}

// In 5-6-5 a channel survives if it equals its top bits repeated to fill a byte. The back's red of
// 90 is five-bit level 11: 88 + 2 = 90. Its green of 105 is six-bit level 26: 104 + 1 = 105. A new
// shade for back, silver, yellow or rose should be picked the same way.
IndexedPicture YellowtailSnapper(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 80);
  // Stored as 5-6-5: greys and yellows picked from levels that survive it.
  const Colour back = p.Colour({90, 105, 156}), silver = p.Colour({189, 190, 189}), yellow = p.Colour({255, 190, 0}),
               black = p.Colour(kBlack), white = p.Colour({255, 255, 255}), rose = p.Colour({222, 170, 189});
  p.Fill(Fin({112, 70}, {150, 48}, {196, 80}, 0.15), yellow);
  p.Fill(Fin({160, 140}, {186, 160}, {200, 128}, 0.2), yellow);
  p.Fill(ForkedTail({226, 96}, {226, 114}, 70, 48, 34), yellow);
  p.Fill(BodyOutline({{34, 110}, 228, 105, 9, 70, 142, 0.4, 0.45, 0.25}), silver);
  const ColourSet body = ColourSet::Of({silver});
  // The upper edge lies above the fish, so only the lower edge, 40 units down, shows as the border
  // between back and flank. The yellow fins are not silver and stay as they are.
  p.Fill(Stripe({30, 60}, {130, 50}, {236, 80}, 40), back, body);
  // The yellow stripe from the snout to the tail, widening towards the tail.
  p.Fill(BandBetween({40, 104}, {110, 100}, {190, 92}, {232, 96}, {40, 108}, {110, 110}, {190, 108}, {232, 114}),
         yellow, ColourSet::Of({silver, back}));
  Dice dice(81);
  // The spots look for the back colour, so the stripe of the back must already be there; on the
  // silver flank nothing would appear.
  Spots(p, dice, {90, 70}, {190, 84}, 12, 2.2, yellow, ColourSet::Of({back}));
  p.Fill(Stripe({60, 122}, {140, 136}, {214, 114}, 9), white, body);
  // This stripe and the white one both end at (214, 114). The limit to silver makes the rose give
  // way to the white there.
  p.Fill(Stripe({96, 118}, {150, 126}, {214, 114}, 3), rose, body);
  GillLine(p, {84, 84}, {80, 108}, {88, 130}, 1.6, back, body);
  PaintEye(p, {60, 100}, 6.5, rose, black, white);
  return p.Picture();
}

IndexedPicture NassauGrouper(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 90);
  const Colour tan = p.Colour({214, 184, 146}), brown = p.Colour({112, 74, 52}), black = p.Colour(kBlack),
               white = p.Colour(kWhite), pale = p.Colour({236, 220, 196});
  p.Fill(Fin({92, 62}, {180, 44}, {222, 90}, 0.2), tan);
  p.Fill(Fin({168, 148}, {200, 172}, {216, 124}, 0.3), tan);
  p.Fill(Fin({120, 156}, {130, 180}, {144, 156}, 0.3), tan);
  p.Fill(RoundTail({222, 90}, {222, 124}, 50, 40), tan);
  p.Fill(BodyOutline({{30, 114}, 226, 107, 17, 60, 160, 0.38, 0.45, 0.4}), tan);
  // Fins, tail and body are all tan, so the dark bars run on over the fins without a break.
  const ColourSet body = ColourSet::Of({tan});
  // Five dark bars, the tuning-fork mark on the forehead, a line through the
  // eye and the black saddle on the tail base.
  const std::array<double, 5> xs{100, 132, 162, 190, 212};
  for (double x : xs) p.Fill(Bar({x + 6, 40}, {x, 110}, {x + 4, 180}, 14), brown, ColourSet::Of({tan}));
  p.Stroke(std::vector<Point>{{36, 98}, {70, 84}, {100, 64}}, 4, brown, body);
  p.Stroke(std::vector<Point>{{70, 84}, {96, 84}, {120, 76}}, 4, brown, body);
  p.Stroke(std::vector<Point>{{40, 110}, {60, 104}, {86, 106}, {104, 118}}, 4, brown, body);
  // The last bar, 212 to 226 at mid-height, passes under this saddle. That is why brown is in the
  // set as well as tan; with tan alone the bar would cut through it.
  p.Fill(Ellipse({218, 94}, 12, 9), black, ColourSet::Of({tan, brown}));
  Dice dice(91);
  // Limited to tan, so the specks around the eye do not break the brown lines drawn just before.
  Spots(p, dice, {64, 84}, {90, 116}, 9, 1.6, black, ColourSet::Of({tan}));
  p.Fill(Polygon({{28, 114}, {66, 118}, {56, 126}, {32, 122}}), pale);
  p.Fill(Fin({96, 110}, {128, 138}, {102, 124}, 0.3), pale);
  PaintEye(p, {62, 96}, 6, brown, black, white);
  return p.Picture();
}

IndexedPicture QueenAngelfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 100);
  const Colour green = p.Colour({130, 176, 70}), yellow = p.Colour({252, 216, 20}), blue = p.Colour({30, 60, 170}),
               electric = p.Colour({60, 170, 250}), black = p.Colour(kBlack), white = p.Colour(kWhite),
               orange = p.Colour({246, 150, 30});
  // Dorsal and anal fins trail far past the tail, edged in electric blue.
  p.Fill(Fin({84, 58}, {264, 52}, {230, 98}, 0.25), electric);
  // The blue fin is a slightly smaller copy on top of the electric one, its root 4 units in and
  // its tip 8 units shorter. What remains uncovered is the bright edge. The lower fin is built the
  // same way.
  p.Fill(Fin({88, 62}, {256, 56}, {228, 98}, 0.25), blue);
  p.Fill(Fin({94, 156}, {262, 168}, {228, 116}, 0.25), electric);
  p.Fill(Fin({98, 152}, {254, 162}, {226, 116}, 0.25), blue);
  p.Fill(TruncateTail({230, 98}, {230, 116}, 38, 24), yellow);
  p.Fill(BodyOutline({{52, 110}, 232, 107, 9, 50, 164, 0.42, 0.46, 0.85}), green);
  const ColourSet body = ColourSet::Of({green});
  // Scales with yellow centres, the yellow belly and the crown on the forehead.
  Dice dice(101);
  Spots(p, dice, {90, 60}, {228, 160}, 8, 2.2, yellow, body);
  p.Fill(Ellipse({96, 150}, 40, 16, -10), yellow, body);
  p.Fill(Circle({86, 62}, 9), electric);
  // Leaves an electric ring 2.5 wide around the crown.
  p.Fill(Circle({86, 62}, 6.5), blue);
  // The grid is tiny: rows of 3, 2 and 3 dots, eight in all, trimmed to the blue disc so the ring
  // stays whole. The dice have already been used for the scales, so changing that grid rearranges
  // these dots.
  Spots(p, dice, {82, 58}, {90, 66}, 4, 1.1, electric, ColourSet::Of({blue}));
  p.Fill(Fin({106, 116}, {136, 130}, {110, 126}, 0.3), yellow);
  p.Fill(Ellipse({54, 118}, 8, 7), orange, body);
  p.Stroke(std::vector<Point>{{104, 96}, {100, 112}, {104, 130}}, 3, electric, body);
  PaintEye(p, {74, 96}, 6, blue, black, white);
  return p.Picture();
}

IndexedPicture StoplightParrotfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 110);
  const Colour green = p.Colour({36, 168, 118}), dark = p.Colour({22, 110, 84}), salmon = p.Colour({246, 120, 90}),
               yellow = p.Colour({252, 222, 40}), black = p.Colour(kBlack), white = p.Colour(kWhite),
               beak = p.Colour({220, 236, 230});
  p.Fill(Fin({92, 70}, {150, 56}, {214, 84}, 0.1), green);
  p.Stroke(BezierPoints({92, 68}, {130, 58}, {180, 58}, {214, 82}), 2.5, salmon);
  p.Fill(Fin({150, 140}, {184, 156}, {212, 124}, 0.2), green);
  p.Fill(TruncateTail({216, 94}, {216, 120}, 54, 40), green);
  p.Fill(Stripe({256, 64}, {268, 107}, {256, 150}, 0), salmon);
  p.Fill(Bar({252, 64}, {262, 107}, {252, 150}, 8), salmon, ColourSet::Of({green}));
  // The salmon bar on the tail is limited to green and is painted before this, while the green
  // there is only that of fins and tail.
  p.Fill(BodyOutline({{34, 112}, 220, 107, 13, 66, 152, 0.38, 0.45, 0.7}), green);
  const ColourSet body = ColourSet::Of({green});
  // Darker scale rows over the body.
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 12; ++col) {
      // Odd rows move by half a column, so the scales interlock like roof tiles. Rows are 11 apart
      // and an arc is 8 high, which leaves a gap of 3.
      const Point c{96 + col * 11 + (row % 2) * 5.5, 74 + row * 11.0};
      p.Stroke(BezierPoints({c.x - 4, c.y - 4}, {c.x + 1, c.y - 2}, {c.x + 1, c.y + 2}, {c.x - 4, c.y + 4}, 6), 1.4,
               dark, body);
    }
  }
  // Salmon stripes over the head, the yellow spot on the gill cover and the
  // yellow bar at the tail base.
  p.Stroke(std::vector<Point>{{40, 104}, {64, 96}, {86, 92}}, 3, salmon, body);
  p.Stroke(std::vector<Point>{{40, 116}, {66, 118}, {88, 112}}, 3, salmon, body);
  p.Fill(Circle({96, 82}, 6), yellow, body);
  p.Fill(Bar({212, 92}, {210, 107}, {212, 122}, 8), yellow, body);
  p.Fill(Polygon({{32, 108}, {44, 106}, {44, 118}, {32, 116}}), beak);
  // The line crosses the beak at y = 112 and divides it into an upper and a lower half. It has to
  // follow the beak, which would cover it.
  p.Stroke(std::vector<Point>{{32, 112}, {44, 112}}, 1.4, dark);
  p.Fill(Fin({100, 112}, {130, 128}, {104, 122}, 0.3), yellow);
  PaintEye(p, {64, 102}, 5.5, salmon, black, white);
  return p.Picture();
}

IndexedPicture GreatBarracuda(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 120);
  const Colour grey = p.Colour({80, 98, 116}), silver = p.Colour({200, 208, 214}), black = p.Colour(kBlack),
               white = p.Colour(kWhite), fin = p.Colour({120, 128, 136}), yellow = p.Colour({230, 210, 120});
  p.Fill(Fin({128, 94}, {146, 72}, {160, 94}, 0.1), fin);
  p.Fill(Fin({202, 96}, {216, 80}, {226, 98}, 0.1), fin);
  p.Fill(Fin({196, 118}, {212, 134}, {222, 114}, 0.1), fin);
  p.Fill(ForkedTail({252, 100}, {252, 110}, 54, 32, 20), fin);
  // The two white tips depend on the numbers of the tail: centred on y = 105 with 32 to either
  // side, it gives 73 and 137. If the tail is changed, both discs have to move with it.
  p.Fill(Circle({304, 73}, 3), white);
  p.Fill(Circle({304, 137}, 3), white);
  p.Fill(BodyOutline({{12, 108}, 254, 105, 6, 84, 124, 0.35, 0.4, 0.05}), silver);
  const ColourSet body = ColourSet::Of({silver});
  // Starts ahead of the snout and ends behind the body, so no end of the stripe shows. At this
  // point the body is the only silver on the canvas.
  p.Fill(Stripe({0, 70}, {130, 76}, {260, 84}, 26), grey, body);
  // Dark bars slanting back over the upper side, black blotches low behind.
  for (int i = 0; i < 18; ++i) {
    const double x = 70 + i * 10.5;
    p.Fill(Polygon({{x, 84}, {x + 4, 84}, {x + 1, 104}, {x - 3, 104}}), grey, body);
  }
  Dice dice(121);
  for (int i = 0; i < 6; ++i) {
    // Two draws per blotch, x before y because of the braces. The blotches keep a step of 16 and
    // wander by at most 3, so they stay in a loose row.
    p.Fill(Ellipse({150 + i * 16 + dice.Between(-3, 3), 112 + dice.Between(-2, 3)}, 4, 2.5), black, body);
  }
  // Long lower jaw with teeth.
  p.Fill(Polygon({{6, 110}, {52, 108}, {50, 114}, {10, 113}}), silver);
  p.Stroke(std::vector<Point>{{10, 109}, {50, 108}}, 1.4, black);
  for (int i = 0; i < 5; ++i) {
    const double x = 16 + i * 7;
    // The teeth stand on the lower jaw and point up, from y = 108 to 104. They follow the jaw and
    // the mouth line, which would otherwise cover their bases.
    p.Fill(Polygon({{x, 108}, {x + 3, 108}, {x + 1.5, 104}}), white);
  }
  p.Fill(Fin({80, 110}, {100, 122}, {86, 116}, 0.2), yellow);
  PaintEye(p, {48, 100}, 4.5, yellow, black, white);
  return p.Picture();
}

IndexedPicture BlacktipReefShark(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 130);
  const Colour grey = p.Colour({128, 130, 124}), belly = p.Colour({232, 230, 222}), black = p.Colour(kBlack),
               white = p.Colour(kWhite), band = p.Colour({214, 214, 206}), dark = p.Colour({70, 72, 70});
  // The fin markings below are coarse polygons, much larger than the tips they colour, and rely on
  // this set for their outline. They must be painted before the body, which is the same grey and
  // would be marked as well wherever a polygon overlapped it.
  const ColourSet fins = ColourSet::Of({grey});
  // First dorsal fin: black tip above a pale band.
  p.Fill(Fin({110, 78}, {136, 26}, {160, 80}, 0.05), grey);
  // The band reaches 2 units into the area of the black tip that follows.
  p.Fill(Polygon({{100, 52}, {160, 40}, {160, 56}, {100, 64}}), band, fins);
  // Since the band is no longer grey, the black cannot cover it. The overlap therefore closes the
  // seam, and no grey line is left between tip and band. Swapping the two fills would make the
  // band narrower.
  p.Fill(Polygon({{100, 0}, {170, 0}, {160, 42}, {100, 54}}), black, fins);
  p.Fill(Fin({212, 90}, {224, 76}, {232, 94}, 0.05), grey);
  p.Fill(Fin({82, 122}, {120, 170}, {116, 124}, 0.05), grey);
  p.Fill(Polygon({{100, 156}, {130, 150}, {130, 180}, {100, 180}}), black, fins);
  p.Fill(Fin({180, 122}, {192, 144}, {200, 120}, 0.05), grey);
  p.Fill(Polygon({{180, 138}, {205, 138}, {205, 150}, {180, 150}}), black, fins);
  // The tail, its upper lobe long.
  Shape tail;
  // The outline goes from the upper root to the long tip at (300, 34), in to the notch at (276,
  // 108), out to the short tip at (292, 140) and back to the lower root.
  tail.MoveTo({236, 94})
      .CurveTo({256, 80}, {280, 52}, {300, 34})
      .CurveTo({298, 60}, {290, 88}, {276, 108})
      .CurveTo({284, 118}, {290, 126}, {292, 140})
      .CurveTo({274, 132}, {256, 118}, {236, 110});
  p.Fill(tail, grey);
  p.Fill(Polygon({{280, 20}, {310, 20}, {310, 54}, {286, 60}}), black, fins);
  p.Fill(Polygon({{278, 126}, {300, 120}, {300, 150}, {278, 150}}), black, fins);
  p.Fill(BodyOutline({{22, 104}, 240, 102, 8, 70, 128, 0.38, 0.42, 0.4}), grey);
  // Needs the grey body to be there already. The roots of the lower fins are grey too and lie
  // within this stripe, so they take the belly colour along with the body.
  p.Fill(Stripe({22, 112}, {120, 114}, {240, 104}, 30), belly, ColourSet::Of({grey}));
  for (int i = 0; i < 5; ++i) {
    const double x = 80 + i * 5;
    p.Stroke(std::vector<Point>{{x, 94}, {x - 2, 112}}, 1.3, dark);
  }
  p.Stroke(BezierPoints({26, 112}, {34, 116}, {44, 117}, {54, 115}, 8), 1.4, dark);
  PaintEye(p, {50, 98}, 3.5, dark, black, white);
  return p.Picture();
}

IndexedPicture FrenchAngelfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 140);
  const Colour black = p.Colour({24, 24, 30}), yellow = p.Colour({250, 214, 40}), white = p.Colour(kWhite),
               grey = p.Colour({150, 150, 150});
  p.Fill(Fin({88, 56}, {214, 40}, {232, 98}, 0.25), black);
  p.Stroke(BezierPoints({200, 48}, {230, 30}, {250, 30}, {264, 36}), 3, yellow);
  p.Fill(Fin({96, 158}, {212, 174}, {230, 116}, 0.25), black);
  p.Fill(RoundTail({230, 98}, {230, 116}, 42, 28), black);
  p.Stroke(BezierPoints({264, 80}, {278, 98}, {278, 116}, {264, 134}, 12), 2.5, yellow);
  p.Fill(BodyOutline({{52, 110}, 234, 107, 9, 50, 164, 0.42, 0.46, 0.85}), black);
  // This is the picture's own black, not kBlack. The fins and the tail share it, so the scale rims
  // also appear on the fins wherever the grid covers them.
  const ColourSet body = ColourSet::Of({black});
  // A yellow rim on every scale: rows of small crescents.
  for (int row = 0; row < 11; ++row) {
    for (int col = 0; col < 16; ++col) {
      // Columns are 9 apart and odd rows shift by 4.5. The grid starts at x = 94, which leaves the
      // face without rims. Each arc bulges tailwards to about 1.6 right of c.
      const Point c{94 + col * 9 + (row % 2) * 4.5, 50 + row * 11.0};
      p.Stroke(BezierPoints({c.x - 1, c.y - 3}, {c.x + 2.5, c.y - 1.5}, {c.x + 2.5, c.y + 1.5}, {c.x - 1, c.y + 3}, 5),
               1.6, yellow, body);
    }
  }
  p.Fill(Ellipse({58, 120}, 10, 8), grey, body);
  p.Fill(Ellipse({104, 116}, 6, 14, 10), yellow, body);
  p.Stroke(BezierPoints({86, 68}, {82, 90}, {84, 130}, {96, 150}), 2, yellow, body);
  PaintEye(p, {74, 96}, 6.5, yellow, black, white);
  // Widens the dark middle of the eye to a radius of 4.2, which leaves a ring 2.3 wide out of 6.5.
  // It has to come after PaintEye.
  p.Fill(Circle({74, 96}, 4.2), black);
  return p.Picture();
}

IndexedPicture BlueheadWrasse(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 150);
  const Colour blue = p.Colour({30, 60, 200}), green = p.Colour({70, 176, 104}), black = p.Colour(kBlack),
               pale = p.Colour({200, 236, 246}), white = p.Colour(kWhite), pink = p.Colour({220, 120, 150});
  p.Fill(Fin({92, 86}, {150, 70}, {222, 92}, 0.1), green);
  p.Stroke(BezierPoints({92, 84}, {130, 72}, {180, 72}, {222, 90}), 2, pink);
  p.Fill(Fin({140, 126}, {180, 140}, {220, 118}, 0.1), green);
  // A lunate tail with dark upper and lower lobes.
  Shape tail;
  // The tips stand at x = 276 while the rear edge between them curves in to x = 267, which gives
  // the crescent shape.
  tail.MoveTo({220, 98})
      .CurveTo({240, 88}, {256, 76}, {276, 66})
      .CurveTo({264, 90}, {264, 120}, {276, 146})
      .CurveTo({256, 136}, {240, 124}, {220, 114});
  p.Fill(tail, green);
  // Must come before the body, while the green in reach is that of the tail.
  p.Fill(Stripe({240, 72}, {270, 64}, {280, 60}, 10), black, ColourSet::Of({green}));
  p.Fill(Stripe({240, 130}, {270, 142}, {280, 146}, 10), black, ColourSet::Of({green}));
  p.Fill(BodyOutline({{40, 108}, 224, 106, 9, 82, 132, 0.38, 0.42, 0.55}), green);
  const ColourSet body = ColourSet::Of({green});
  // The blue head, then black, pale, black bands behind it.
  p.Fill(Bar({0, 0}, {0, 100}, {0, 200}, 96), blue, body);
  // The bands follow one another without gaps: at the top and bottom, blue ends at 96, black at
  // 108, pale at 120 and the second black at 132. In the middle they bow forwards by 2. Each takes
  // only what is still green, so the blue head keeps its straight rear edge.
  p.Fill(Bar({96, 60}, {94, 106}, {96, 150}, 12), black, body);
  p.Fill(Bar({108, 60}, {106, 106}, {108, 150}, 12), pale, body);
  p.Fill(Bar({120, 60}, {118, 106}, {120, 150}, 12), black, body);
  p.Fill(Fin({82, 110}, {106, 120}, {86, 118}, 0.3), pale);
  p.Stroke(std::vector<Point>{{104, 104}, {108, 118}}, 2, black);
  PaintEye(p, {58, 100}, 4.5, pink, black, white);
  return p.Picture();
}

IndexedPicture HarlequinSweetlips(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 160);
  const Colour cream = p.Colour({242, 236, 218}), black = p.Colour(kBlack), lips = p.Colour({226, 190, 160}),
               white = p.Colour(kWhite), grey = p.Colour({200, 194, 178});
  p.Fill(Fin({90, 64}, {170, 44}, {222, 90}, 0.2), cream);
  p.Fill(Fin({160, 146}, {196, 168}, {214, 124}, 0.2), cream);
  p.Fill(Fin({110, 152}, {122, 176}, {134, 154}, 0.2), cream);
  p.Fill(TruncateTail({222, 92}, {222, 122}, 52, 40), cream);
  p.Fill(BodyOutline({{40, 114}, 226, 107, 15, 62, 158, 0.4, 0.45, 0.6}), cream);
  Dice dice(161);
  // One call spots the whole fish, because body, fins and tail are the same cream. The box begins
  // at x = 70, which leaves the snout plain. Lips, gill line and the small side fin are painted
  // later and so carry no spots.
  Spots(p, dice, {70, 40}, {300, 175}, 14, 3.6, black, ColourSet::Of({cream}));
  // Thick lips, the mark of the sweetlips.
  p.Fill(Ellipse({44, 112}, 10, 4.5, -12), lips);
  p.Fill(Ellipse({46, 121}, 9, 4, 8), lips);
  p.Stroke(std::vector<Point>{{38, 117}, {56, 117}}, 1.2, grey);
  GillLine(p, {90, 80}, {84, 108}, {92, 136}, 1.6, grey, ColourSet::Of({cream}));
  p.Fill(Fin({96, 114}, {128, 130}, {100, 124}, 0.3), grey);
  PaintEye(p, {66, 98}, 6, grey, black, white);
  return p.Picture();
}

IndexedPicture Porkfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 170);
  const Colour silver = p.Colour({214, 220, 200}), yellow = p.Colour({250, 208, 30}), black = p.Colour(kBlack),
               blue = p.Colour({120, 160, 200}), white = p.Colour(kWhite);
  p.Fill(Fin({96, 56}, {170, 42}, {222, 92}, 0.2), yellow);
  p.Fill(Fin({150, 150}, {190, 168}, {214, 122}, 0.2), yellow);
  p.Fill(Fin({112, 152}, {122, 178}, {134, 154}, 0.2), yellow);
  p.Fill(ForkedTail({222, 94}, {222, 118}, 54, 38, 16), yellow);
  p.Fill(BodyOutline({{44, 116}, 226, 106, 12, 52, 160, 0.4, 0.45, 0.85}), silver);
  const ColourSet body = ColourSet::Of({silver});
  // Yellow and blue stripes along the body.
  for (int i = 0; i < 8; ++i) {
    const double y = 62 + i * 12;
    // Yellow and blue take turns, beginning with yellow. The step of 12 and thickness of 5 leave 7
    // units of silver between stripes.
    p.Fill(Stripe({110, y + 10}, {170, y - 2}, {230, y + 6}, 5), i % 2 == 0 ? yellow : blue, body);
  }
  // Two black bands: slanting through the eye, and upright behind the head.
  p.Fill(Polygon({{84, 40}, {100, 44}, {62, 124}, {48, 116}}), black, body);
  p.Fill(Bar({110, 46}, {100, 100}, {104, 150}, 18), black, body);
  p.Fill(Fin({122, 114}, {150, 130}, {124, 124}, 0.3), yellow);
  PaintEye(p, {72, 94}, 6, black, black, white);
  // The eye is black and lies on a black band, so the silver ring is what makes it visible.
  p.Fill(Ring({72, 94}, 6, 4.6), silver);
  return p.Picture();
}

IndexedPicture FoureyeButterflyfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 180);
  const Colour silver = p.Colour({230, 230, 224}), line = p.Colour({110, 110, 120}), black = p.Colour(kBlack),
               white = p.Colour({255, 255, 255}), yellow = p.Colour({240, 210, 60});
  p.Fill(Fin({96, 52}, {190, 38}, {224, 96}, 0.25), silver);
  p.Fill(Fin({110, 160}, {190, 174}, {222, 116}, 0.25), silver);
  p.Fill(TruncateTail({224, 96}, {224, 116}, 34, 24), silver);
  p.Fill(Fin({112, 160}, {118, 186}, {130, 160}, 0.2), yellow);
  p.Fill(BodyOutline({{54, 110}, 226, 106, 10, 44, 170, 0.45, 0.45, 0.7}), silver);
  const ColourSet body = ColourSet::Of({silver});
  // Thin dark lines slanting up and down towards the middle, like chevrons.
  for (int i = -10; i < 14; ++i) {
    // x runs from -20 to 210, and the point of each chevron is 50 further right. Starting left of
    // the frame is needed: with the slant, the first chevrons only reach the head at their points,
    // the earliest at x = 30.
    const double x = 80 + i * 10;
    p.Stroke(std::vector<Point>{{x, 30}, {x + 50, 106}}, 1.5, line, body);
    p.Stroke(std::vector<Point>{{x + 50, 106}, {x, 182}}, 1.5, line, body);
  }
  // The black bar through the eye and the false eye near the tail.
  p.Fill(Bar({78, 50}, {72, 104}, {80, 160}, 12), black, ColourSet::Of({silver, line}));
  // The chevrons are already drawn here, so the set must name their colour too, or they would show
  // through the white.
  p.Fill(Circle({196, 82}, 12), white, ColourSet::Of({silver, line}));
  // Limited to the white disc just painted, of which a ring 3 wide remains.
  p.Fill(Circle({196, 82}, 9), black, ColourSet::Of({white}));
  p.Stroke(BezierPoints({250, 98}, {254, 104}, {254, 110}, {250, 116}, 6), 2, black);
  PaintEye(p, {76, 98}, 5, black, black, white);
  return p.Picture();
}

IndexedPicture YellowTang(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 190);
  const Colour yellow = p.Colour({252, 222, 0}), deep = p.Colour({230, 184, 0}), white = p.Colour(kWhite),
               black = p.Colour(kBlack);
  p.Fill(Fin({80, 60}, {170, 18}, {232, 96}, 0.3), yellow);
  p.Fill(Fin({96, 154}, {170, 190}, {232, 114}, 0.3), yellow);
  p.Fill(TruncateTail({232, 96}, {232, 116}, 46, 32), yellow);
  p.Fill(BodyOutline({{48, 112}, 234, 106, 10, 42, 170, 0.38, 0.42, 0.5}), yellow);
  // Fine ridges along the dorsal and anal fins.
  for (int i = 0; i < 12; ++i) {
    const double x = 92 + i * 11;
    // The ridges get shorter towards the tail as the fin gets lower: the first rises from y = 62
    // to 34, the last from 75.2 to 67. The limit to yellow drops whatever would stick out into the
    // water.
    p.Stroke(std::vector<Point>{{x, 62 + i * 1.2}, {x + 8, 34 + i * 3.0}}, 1.2, deep, ColourSet::Of({yellow}));
    // The mirrored ridges on the lower fin shrink the same way, from 26 units high to 6.2.
    p.Stroke(std::vector<Point>{{x + 4, 152 - i * 1.2}, {x + 10, 178 - i * 3.0}}, 1.2, deep, ColourSet::Of({yellow}));
  }
  p.Fill(Polygon({{46, 110}, {70, 102}, {70, 118}}), yellow);
  p.Fill(Ellipse({222, 106}, 7, 2.4), white);
  p.Fill(Fin({108, 112}, {140, 124}, {110, 122}, 0.3), deep);
  PaintEye(p, {86, 94}, 6.5, deep, black, white);
  return p.Picture();
}

IndexedPicture GreenMoray(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 200);
  const Colour green = p.Colour({84, 130, 44}), dark = p.Colour({54, 90, 30}), fin = p.Colour({110, 150, 60}),
               black = p.Colour(kBlack), white = p.Colour(kWhite), mouth = p.Colour({170, 60, 60});
  // The body follows an S-curve from the head to the tail, thinning out.
  const std::vector<Point> spine = BezierPoints({40, 90}, {140, 40}, {200, 190}, {316, 130}, 60);
  for (std::size_t i = 0; i < spine.size(); ++i) {
    // Runs from 0 at the head to 1 at the tail. It needs a spine of at least two points, or the
    // divisor would be zero.
    const double t = static_cast<double>(i) / static_cast<double>(spine.size() - 1);
    // The fringe is finished along the whole length before the body begins. In a single loop, the
    // next fringe circle would cover the green one just painted.
    p.Fill(Circle({spine[i].x, spine[i].y - 5}, 27 * (1 - 0.8 * t) + 4), fin);
  }
  for (std::size_t i = 0; i < spine.size(); ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(spine.size() - 1);
    // The body radius falls from 26 to 5.6 and the fringe radius from 31 to 9.4, with the fringe 5
    // units higher. Above the back it shows by 10 units at the head and 8.8 at the tail; directly
    // below, 31 - 5 - 26 = 0, so the belly has none.
    p.Fill(Circle(spine[i], 24 * (1 - 0.85 * t) + 2), green);
  }
  p.Fill(Ellipse({38, 96}, 30, 22, -10), green);
  Dice dice(201);
  // Follows the head, so that head and body are speckled in one go. The fringe is not green and
  // stays plain.
  Spots(p, dice, {20, 60}, {300, 170}, 16, 2, dark, ColourSet::Of({green}));
  // The open mouth with its teeth.
  p.Fill(Polygon({{8, 96}, {44, 96}, {10, 112}}), mouth);
  for (int i = 0; i < 4; ++i) {
    const double x = 16 + i * 7;
    // These teeth hang from the upper edge of the mouth and point down, from y = 96 to 100.
    p.Fill(Polygon({{x, 96}, {x + 3, 96}, {x + 1.5, 100}}), white);
  }
  p.Stroke(std::vector<Point>{{62, 88}, {60, 104}}, 2, dark);
  PaintEye(p, {36, 84}, 4.5, fin, black, white);
  return p.Picture();
}

IndexedPicture SergeantMajor(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 210);
  const Colour silver = p.Colour({222, 228, 220}), yellow = p.Colour({236, 214, 60}), black = p.Colour(kBlack),
               white = p.Colour(kWhite), fin = p.Colour({200, 206, 190});
  p.Fill(Fin({92, 60}, {170, 42}, {220, 90}, 0.2), fin);
  p.Fill(Fin({150, 148}, {190, 168}, {214, 122}, 0.2), fin);
  p.Fill(ForkedTail({220, 94}, {220, 118}, 58, 40, 22), fin);
  p.Fill(BodyOutline({{50, 112}, 224, 106, 12, 56, 158, 0.4, 0.45, 0.75}), silver);
  const ColourSet body = ColourSet::Of({silver});
  p.Fill(Stripe({40, 40}, {140, 30}, {230, 60}, 40), yellow, body);
  // Five black bars.
  const std::array<double, 5> xs{96, 126, 156, 184, 210};
  // Yellow is in the set because the back has already been coloured by the stripe. The fins have a
  // colour of their own that is not listed, so the bars end at the body.
  for (double x : xs) p.Fill(Bar({x + 6, 40}, {x, 108}, {x + 3, 170}, 11), black, ColourSet::Of({silver, yellow}));
  p.Fill(Fin({104, 112}, {132, 126}, {106, 122}, 0.3), fin);
  PaintEye(p, {72, 98}, 6, yellow, black, white);
  return p.Picture();
}

IndexedPicture YellowBoxfish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 220);
  const Colour yellow = p.Colour({248, 206, 30}), black = p.Colour(kBlack), white = p.Colour({236, 244, 250}),
               orange = p.Colour({226, 150, 40}), blue = p.Colour({90, 140, 210});
  p.Fill(Fin({196, 70}, {220, 58}, {216, 88}, 0.2), orange);
  p.Fill(Fin({196, 142}, {222, 152}, {216, 122}, 0.2), orange);
  p.Fill(RoundTail({230, 92}, {230, 118}, 50, 36), orange);
  // The boxy body: a rounded box with a steep face.
  Shape box;
  // The path starts at the forehead and goes round over the back, down the short straight rear
  // edge and forwards along the belly to the face.
  box.MoveTo({70, 84})
      .CurveTo({84, 56}, {110, 50}, {150, 50})
      .CurveTo({190, 50}, {226, 64}, {236, 96})
      .LineTo({236, 114})
      .CurveTo({226, 146}, {190, 160}, {150, 160})
      .CurveTo({110, 160}, {80, 154}, {66, 134})
      .CurveTo({56, 120}, {56, 100}, {70, 84});
  p.Fill(box, yellow);
  const ColourSet body = ColourSet::Of({yellow});
  Dice dice(221);
  // A plain grid without shifted rows: six rows of eight, 48 spots in all.
  for (double y = 64; y <= 150; y += 17) {
    for (double x = 88; x <= 226; x += 19) {
      // The jittered centre is kept because the black disc and its white middle both need it.
      const Point c{x + dice.Between(-2, 2), y + dice.Between(-2, 2)};
      // Even with a jitter of 2 each way, centres stay at least 13 apart, more than the 10.4 that
      // two discs take up. No spot touches another, so the white middles cannot spill into a
      // neighbour.
      p.Fill(Circle(c, 5.2), black, body);
      p.Fill(Circle(c, 3.4), white, ColourSet::Of({black}));
    }
  }
  p.Fill(Ellipse({58, 114}, 6, 5), orange);
  p.Fill(Fin({160, 110}, {186, 124}, {162, 120}, 0.3), orange);
  PaintEye(p, {100, 86}, 8, blue, black, white);
  return p.Picture();
}

IndexedPicture MahiMahi(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 230);
  const Colour teal = p.Colour({30, 130, 150}), gold = p.Colour({232, 200, 60}), blue = p.Colour({40, 110, 210}),
               black = p.Colour(kBlack), white = p.Colour(kWhite), pale = p.Colour({240, 234, 180});
  // The dorsal fin runs from the forehead all the way to the tail.
  p.Fill(Fin({56, 66}, {130, 36}, {236, 96}, 0.2), blue);
  p.Fill(Fin({140, 140}, {200, 156}, {234, 114}, 0.2), blue);
  p.Fill(ForkedTail({236, 96}, {236, 114}, 66, 56, 38), gold);
  // A blunt, steep forehead.
  p.Fill(BodyOutline({{40, 112}, 238, 105, 8, 56, 150, 0.22, 0.4, 1.0}), gold);
  const ColourSet body = ColourSet::Of({gold});
  // Only the lower edge, 36 units down, is seen; it forms the border between the teal back and the
  // golden flank.
  p.Fill(Stripe({0, 40}, {120, 54}, {240, 90}, 36), teal, body);
  Dice dice(231);
  // Gold is what the teal left over, so the blue dots stay off the back.
  Spots(p, dice, {80, 84}, {220, 136}, 12, 1.8, blue, body);
  // Comes after the dots and replaces only gold, so the dots remain on the pale belly.
  p.Fill(Stripe({60, 136}, {140, 142}, {230, 112}, 30), pale, body);
  p.Fill(Fin({100, 114}, {130, 128}, {104, 124}, 0.3), gold);
  PaintEye(p, {60, 104}, 5.5, teal, black, white);
  return p.Picture();
}

IndexedPicture AtlanticSpadefish(int width, int height) {
  Painter p(width, height);
  PaintWater(p, 240);
  const Colour silver = p.Colour({206, 210, 214}), bar = p.Colour({70, 76, 84}), black = p.Colour(kBlack),
               white = p.Colour(kWhite), fin = p.Colour({150, 156, 162});
  // Tall, pointed lobes at the front of the soft dorsal and anal fins.
  p.Fill(Fin({120, 60}, {160, 6}, {224, 96}, 0.1), fin);
  p.Fill(Fin({124, 154}, {164, 198}, {222, 116}, 0.1), fin);
  p.Fill(Fin({86, 64}, {100, 40}, {120, 58}, 0.1), fin);
  p.Fill(TruncateTail({224, 96}, {224, 116}, 44, 34), fin);
  p.Fill(BodyOutline({{50, 110}, 228, 106, 10, 44, 168, 0.4, 0.45, 0.9}), silver);
  const std::array<double, 5> xs{76, 110, 144, 178, 206};
  // The fin colour is in the set here, unlike in SergeantMajor, so the bars continue up and down
  // into the tall fins.
  for (double x : xs) p.Fill(Bar({x + 6, 30}, {x, 106}, {x + 4, 190}, 12), bar, ColourSet::Of({silver, fin}));
  p.Fill(Fin({104, 114}, {124, 130}, {106, 122}, 0.3), fin);
  PaintEye(p, {70, 96}, 6, bar, black, white);
  return p.Picture();
}

// The rows must stay in ascending species number, as SpeciesPictures promises, and nothing here
// sorts or checks them. A new species needs its drawing above and its row in the right place; the
// array takes its length from the list. Widths vary from 317 to 322, so the BMP rows need
// different amounts of padding: at 8 bits a row of 319 pixels is filled up to 320 bytes, one of
// 321 to 324.
constexpr std::array kSpecies{
    SpeciesPicture{90010, "Clown Triggerfish", BmpKind::Palette8, 320, 200, ClownTriggerfish},
    SpeciesPicture{90020, "Palette Surgeonfish", BmpKind::Palette8Counted, 319, 201, PaletteSurgeonfish},
    SpeciesPicture{90030, "Clown Anemonefish", BmpKind::Rle8, 321, 199, ClownAnemonefish},
    SpeciesPicture{90040, "Emperor Angelfish", BmpKind::Rgb24, 318, 200, EmperorAngelfish},
    SpeciesPicture{90050, "Moorish Idol", BmpKind::Palette4, 319, 200, MoorishIdol},
    SpeciesPicture{90060, "Copperband Butterflyfish", BmpKind::Rle4, 321, 201, CopperbandButterflyfish},
    SpeciesPicture{90070, "Red Lionfish", BmpKind::Palette8, 320, 200, RedLionfish},
    SpeciesPicture{90080, "Yellowtail Snapper", BmpKind::BitFields565, 321, 200, YellowtailSnapper},
    SpeciesPicture{90090, "Nassau Grouper", BmpKind::Palette8Counted, 320, 200, NassauGrouper},
    SpeciesPicture{90100, "Queen Angelfish", BmpKind::Rgb32, 317, 199, QueenAngelfish},
    SpeciesPicture{90110, "Stoplight Parrotfish", BmpKind::TopDown8, 318, 202, StoplightParrotfish},
    SpeciesPicture{90120, "Great Barracuda", BmpKind::Core8, 322, 198, GreatBarracuda},
    SpeciesPicture{90130, "Blacktip Reef Shark", BmpKind::V4Rgb24, 319, 199, BlacktipReefShark},
    SpeciesPicture{90140, "French Angelfish", BmpKind::V5Palette8, 321, 200, FrenchAngelfish},
    SpeciesPicture{90150, "Bluehead Wrasse", BmpKind::Palette8, 320, 200, BlueheadWrasse},
    SpeciesPicture{90160, "Harlequin Sweetlips", BmpKind::Palette8Counted, 320, 200, HarlequinSweetlips},
    SpeciesPicture{90170, "Porkfish", BmpKind::Palette8, 319, 200, Porkfish},
    SpeciesPicture{90180, "Foureye Butterflyfish", BmpKind::Palette8Counted, 320, 201, FoureyeButterflyfish},
    SpeciesPicture{90190, "Yellow Tang", BmpKind::Palette8, 318, 199, YellowTang},
    SpeciesPicture{90200, "Green Moray", BmpKind::Palette8Counted, 320, 200, GreenMoray},
    SpeciesPicture{90210, "Sergeant Major", BmpKind::Palette8, 321, 200, SergeantMajor},
    SpeciesPicture{90220, "Yellow Boxfish", BmpKind::Palette8Counted, 320, 199, YellowBoxfish},
    SpeciesPicture{90230, "Mahi-Mahi", BmpKind::Palette8, 322, 200, MahiMahi},
    SpeciesPicture{90240, "Atlantic Spadefish", BmpKind::Palette8Counted, 320, 200, AtlanticSpadefish},
};

}  // namespace

// The span only refers to the array. It stays valid because the array has static storage, and
// callers have nothing to free.
std::span<const SpeciesPicture> SpeciesPictures() { return kSpecies; }

}  // namespace talvinor::sample
