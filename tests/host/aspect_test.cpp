// The 4:3 fitting of the 320 x 200 picture into windows and videos of any shape.
#include <gtest/gtest.h>

#include "host/output/aspect.h"

namespace {

using host::aspect::EvenFit;
using host::aspect::Fit;
using host::aspect::Rect;

struct FitCase {
  int w, h;
  bool even;
  Rect want;
};

TEST(Aspect, FitsTheLargest43PictureCentred) {
  const FitCase cases[] = {
      {960, 720, false, {0, 0, 960, 720}},      // exactly 4:3: no bars
      {1280, 720, false, {160, 0, 960, 720}},   // wide: bars left and right
      {800, 1000, false, {0, 200, 800, 600}},   // tall: bars above and below
      {320, 200, false, {26, 0, 267, 200}},     // the raw mode 13h size is not 4:3
      {1920, 1080, true, {240, 0, 1440, 1080}}, // full HD video
      {1001, 751, true, {0, 0, 1000, 750}},     // odd sides rounded down to even for 4:2:0
      {321, 1, false, {160, 0, 1, 1}},          // tiny: never larger than the area
      {0, 480, false, {}},                      // a minimised window
      {640, -1, false, {}},
  };
  for (const FitCase& c : cases) {
    const Rect r = Fit(c.w, c.h, 4, 3, c.even);
    EXPECT_EQ(r, c.want) << c.w << "x" << c.h << " gave " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

TEST(Aspect, StaysInsideAndKeepsTheAspectForEverySize) {
  for (int w = 1; w < 700; w += 7)
    for (int h = 1; h < 700; h += 11) {
      const Rect r = Fit(w, h);
      ASSERT_GE(r.x, 0);
      ASSERT_GE(r.y, 0);
      ASSERT_LE(r.x + r.w, w);
      ASSERT_LE(r.y + r.h, h);
      ASSERT_TRUE(r.w == w || r.h == h) << w << "x" << h;  // one side always fills
      ASSERT_LE(std::abs(r.w * 3 - r.h * 4), 4) << w << "x" << h;
    }
}

// Pixels of equal size: a whole-number scale near 4:3 with borders, or the 4:3 fit where none of
// 2 or more fits.
TEST(Aspect, EvenFitGivesEveryPicturePixelTheSameSize) {
  struct Case {
    int w, h, srcW, srcH;
    Rect want;
  };
  const Case cases[] = {
      {1920, 1080, 320, 200, {320, 40, 1280, 1000}},  // 4 x 5 window pixels a picture pixel
      {1920, 1080, 640, 200, {320, 40, 1280, 1000}},  // the text screen: 2 x 5
      {960, 720, 320, 200, {0, 0, 960, 720}},         // no whole scale near 4:3: the fit
      {1280, 960, 320, 200, {0, 0, 1280, 960}},
      {1920, 1080, 0, 0, {240, 0, 1440, 1080}},       // nothing shown yet: the fit
  };
  for (const Case& c : cases) {
    const Rect r = EvenFit(c.w, c.h, c.srcW, c.srcH);
    EXPECT_EQ(r, c.want) << c.w << "x" << c.h << " of " << c.srcW << "x" << c.srcH << " gave " << r.x << ","
                         << r.y << " " << r.w << "x" << r.h;
  }
}

}  // namespace
