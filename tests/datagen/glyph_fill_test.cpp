// The integer outline filler of the pictures' text: exact coverage of straight edges, the
// nonzero rule, closing, and curves whose area comes out right.
#include "datagen/glyph_fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

using datagen::OutlineFill;

namespace {

constexpr int64_t Px = 64;  // one pixel in 26.6 units

// A box of 4 x 4 pixels, outline space from (0, 0) to (4, 4), y up.
std::vector<uint8_t> Fill4(const std::function<void(OutlineFill&)>& draw) {
  OutlineFill f(0, 4, 4, 4);
  draw(f);
  return f.Coverage();
}

void Square(OutlineFill& f, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool clockwise) {
  f.MoveTo(x0, y0);
  if (clockwise) {
    f.LineTo(x0, y1), f.LineTo(x1, y1), f.LineTo(x1, y0);
  } else {
    f.LineTo(x1, y0), f.LineTo(x1, y1), f.LineTo(x0, y1);
  }
  f.LineTo(x0, y0);
}

// A square from (0.5, 0.5) to (2.5, 2.5) pixels: a quarter in each corner pixel, a half on the
// edges, whole inside. Rows from the top (y = 4 down to 0).
const std::vector<uint8_t> HalfPixelSquare = {0,   0,   0,   0,  //
                                              64,  128, 64,  0,  //
                                              128, 255, 128, 0,  //
                                              64,  128, 64,  0};

}  // namespace

TEST(GlyphFill, StraightEdgesCoverExactlyTheirAreaWhateverTheWindingAndClosing) {
  struct Case {
    const char* name;
    std::function<void(OutlineFill&)> draw;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"counter-clockwise",
       [](OutlineFill& f) { Square(f, Px / 2, Px / 2, 5 * Px / 2, 5 * Px / 2, false); },
       HalfPixelSquare},
      {"clockwise", [](OutlineFill& f) { Square(f, Px / 2, Px / 2, 5 * Px / 2, 5 * Px / 2, true); },
       HalfPixelSquare},
      // The last edge back to the start left out: the contour is closed all the same.
      {"left open",
       [](OutlineFill& f) {
         f.MoveTo(Px / 2, Px / 2), f.LineTo(5 * Px / 2, Px / 2), f.LineTo(5 * Px / 2, 5 * Px / 2);
         f.LineTo(Px / 2, 5 * Px / 2);
       },
       HalfPixelSquare},
      // Overlapping contours of the same winding: covered once (nonzero), not twice.
      {"overlap",
       [](OutlineFill& f) {
         Square(f, 0, 0, 2 * Px, 2 * Px, false);
         Square(f, Px, 0, 3 * Px, 2 * Px, false);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0}},
      // A diagonal through pixels: half of each pixel it crosses, whole below it.
      {"diagonal",
       [](OutlineFill& f) { f.MoveTo(0, 0), f.LineTo(4 * Px, 0), f.LineTo(4 * Px, 4 * Px); },
       {0, 0, 0, 128, 0, 0, 128, 255, 0, 128, 255, 255, 128, 255, 255, 255}},
      // A square inside another, wound the other way: a hole.
      {"hole",
       [](OutlineFill& f) {
         Square(f, 0, 0, 3 * Px, 3 * Px, false);
         Square(f, Px, Px, 2 * Px, 2 * Px, true);
       },
       {0, 0, 0, 0, 255, 255, 255, 0, 255, 0, 255, 0, 255, 255, 255, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Fill4(c.draw), c.want) << c.name;
}

TEST(GlyphFill, CurvesAreFlattenedCloseToTheirArea) {
  // A circle of radius 10 pixels about the middle of a 24 x 24 box, as four conics (the control
  // points at the square's corners: the area is 2/3 of the way from the diamond to the square)
  // and as four cubics (kappa 0.5523: within 0.03 % of the circle's area). The chords lie inside
  // the curve, at most 1/16 pixel from it: at most the perimeter (about 63 pixels) / 16 lost.
  const int64_t c = 12 * Px, r = 10 * Px, k = r * 5523 / 10000;
  auto sum = [](const std::vector<uint8_t>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / 255;
  };
  OutlineFill conics(0, 24, 24, 24);
  conics.MoveTo(c + r, c);
  conics.ConicTo(c + r, c + r, c, c + r);
  conics.ConicTo(c - r, c + r, c - r, c);
  conics.ConicTo(c - r, c - r, c, c - r);
  conics.ConicTo(c + r, c - r, c + r, c);
  const double conicArea = 2 * 100.0 + 2.0 / 3 * (4 * 100.0 - 2 * 100.0);
  const double conicSum = sum(conics.Coverage());
  EXPECT_LT(conicSum, conicArea);
  EXPECT_GT(conicSum, conicArea - 63.0 / 16);

  OutlineFill cubics(0, 24, 24, 24);
  cubics.MoveTo(c + r, c);
  cubics.CubicTo(c + r, c + k, c + k, c + r, c, c + r);
  cubics.CubicTo(c - k, c + r, c - r, c + k, c - r, c);
  cubics.CubicTo(c - r, c - k, c - k, c - r, c, c - r);
  cubics.CubicTo(c + k, c - r, c + r, c - k, c + r, c);
  const std::vector<uint8_t> round = cubics.Coverage();
  EXPECT_LT(sum(round), M_PI * 100);
  EXPECT_GT(sum(round), M_PI * 100 - 63.0 / 16);
  // Symmetric: the same bytes mirrored left to right.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      ASSERT_EQ(round[size_t(y * 24 + x)], round[size_t(y * 24 + 23 - x)]) << x << "," << y;
}
