// Nearest-neighbour scaling of the indexed picture into the window: the fast scaler against the
// pixel-by-pixel definition, and the sharpness of the column and row maps.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/output/aspect.h"

namespace {

using host::aspect::NearestScaler;
using host::aspect::ScaleNearestReference;
using host::aspect::SourceIndex;

struct ScaleCase {
  int srcW, srcH, outW, outH;
};

// One scaler for every case, as the window keeps one across resizes and mode changes.
TEST(NearestScaler, MatchesThePlainScalerAndStaysInsideItsRectangle) {
  const ScaleCase cases[] = {
      {320, 200, 960, 720},   // the opening window: 3 x 3.6
      {320, 200, 1280, 960},  // fullscreen on 1280 x 1024: 4 x 4.8
      {320, 200, 1000, 750},  // a resized window, no integer ratio
      {320, 200, 320, 240},   // the smallest window
      {640, 200, 320, 240},   // the text screen shrunk: columns dropped
      {640, 200, 1440, 1080},
      {320, 200, 320, 200},   // the texture fill: one to one
      {320, 200, 1, 1},
      {320, 200, 960, 720},   // back to a size seen before
  };
  std::mt19937 rng(71);
  std::vector<uint8_t> src(640 * 200);
  for (uint8_t& p : src) p = uint8_t(rng());
  std::vector<uint32_t> palette(256);
  for (uint32_t& c : palette) c = uint32_t(rng());
  NearestScaler scaler;
  for (const ScaleCase& c : cases) {
    const int pitch = c.outW + 13;  // the picture sits inside a wider window surface
    // Every pixel marked by its place: writing outside the rectangle, or copying a row with what
    // lies beside it, leaves a mark that the plain scaler (which writes the rectangle only) lacks.
    std::vector<uint32_t> fast(size_t(pitch) * c.outH + 7);
    for (size_t i = 0; i < fast.size(); ++i) fast[i] = 0xDEAD0000u ^ uint32_t(i);
    std::vector<uint32_t> plain = fast;
    scaler.Prepare(c.srcW, c.srcH, c.outW, c.outH);
    scaler.Draw(src.data(), palette.data(), fast.data(), pitch);
    ScaleNearestReference(src.data(), c.srcW, c.srcH, palette.data(), plain.data(), pitch, c.outW,
                          c.outH);
    ASSERT_EQ(fast, plain) << c.srcW << "x" << c.srcH << " to " << c.outW << "x" << c.outH;
  }
}

// Magnified, every source pixel shows, in runs of the two nearest whole sizes and in order: no
// column or row is lost or doubled beyond what the ratio needs.
TEST(NearestScaler, MagnifiesEverySourcePixelEvenly) {
  const int sizes[][2] = {{320, 960}, {320, 1280}, {200, 720}, {200, 960}, {200, 750}, {640, 1440}};
  for (const auto& [src, out] : sizes) {
    std::vector<int> run(size_t(src), 0);
    int last = 0;
    for (int o = 0; o < out; ++o) {
      const int s = SourceIndex(o, out, src);
      ASSERT_GE(s, last) << src << " to " << out;
      ASSERT_LT(s, src);
      ++run[size_t(s)];
      last = s;
    }
    for (int s = 0; s < src; ++s) {
      EXPECT_GE(run[size_t(s)], out / src) << src << " to " << out << " at " << s;
      EXPECT_LE(run[size_t(s)], (out + src - 1) / src) << src << " to " << out << " at " << s;
    }
  }
}

}  // namespace
