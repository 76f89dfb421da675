// The pieces of the fast mapped filler that the random filler test does not reach on its own:
// the set-up's division by reciprocals over its whole range, a map that is also the target, and a
// band of rows.
#include <algorithm>
#include <random>
#include <vector>

#include "engine/raster_fast.h"
#include "engine_fixture.h"
#include "fast_fillers.h"

namespace enginetest {
namespace {

// The numerators of the set-up: |d| x 2^16 for edge slopes, (|d| mod 256) x 2^24 for gradients.
TEST(FastDivide, ReciprocalDivisionIsTheExactOne) {
  using engine::raster::ExactDivide;
  using engine::raster::MagicDivide;
  for (uint32_t d = 1; d <= 1100; ++d) {
    for (uint32_t m = 0; m <= 65535; m += (m < 300 || m > 65235 ? 1 : 97))
      ASSERT_EQ(MagicDivide::Div<16>(m, d), ExactDivide::Div<16>(m, d)) << m << " / " << d;
    for (uint32_t m = 0; m <= 255; ++m)
      ASSERT_EQ(MagicDivide::Div<24>(m, d), ExactDivide::Div<24>(m, d)) << m << " / " << d;
  }
}

using FastFiller = EngineTest;

// Where the map is the target, each texel is read after the pixels and groups of four stored
// before it.
TEST_F(FastFiller, MapThatIsTheTargetMatchesThePlainFiller) {
  const Seg fast = platform::GetMem(65535), plain = platform::GetMem(65535);
  std::mt19937 rng(77);
  for (int n = 0; n < 3000; ++n) {
    for (int i = 0; i < 65536; ++i) platform::SegPtr(fast)[i] = uint8_t(rng());
    std::memcpy(platform::SegPtr(plain), platform::SegPtr(fast), 65536);
    TriangleRecord t{};
    for (int16_t* xy : {&t.X1, &t.X2, &t.X3}) *xy = int16_t(int(rng() % 400) - 40);
    for (int16_t* xy : {&t.Y1, &t.Y2, &t.Y3}) *xy = int16_t(int(rng() % 260) - 30);
    for (int16_t* uv : {&t.U1, &t.V1, &t.U2, &t.V2, &t.U3, &t.V3}) *uv = int16_t(rng() % 256);
    t.TargetSeg = t.MapSeg = fast;
    CurTriangle = t;
    MappedTriangle();
    t.TargetSeg = t.MapSeg = plain;
    MappedTriangleReference(t);
    ASSERT_EQ(std::memcmp(platform::SegPtr(fast), platform::SegPtr(plain), 65536), 0) << n;
  }
}

// A band of rows gets exactly those rows of the whole triangle and leaves every other row alone.
TEST_F(FastFiller, BandGetsItsRowsOfTheWholeTriangle) {
  const Seg map = platform::GetMem(65535), whole = platform::GetMem(65535),
            band = platform::GetMem(65535);
  std::mt19937 rng(78);
  for (int i = 0; i < 65536; ++i) platform::SegPtr(map)[i] = uint8_t(rng());
  const uint8_t* w = platform::SegPtr(whole);
  uint8_t* b = platform::SegPtr(band);
  const std::vector<NamedFiller> fillers = FastFillers();
  for (int n = 0; n < 5000; ++n) {
    TriangleRecord t{};
    for (int16_t* xy : {&t.X1, &t.X2, &t.X3}) *xy = int16_t(int(rng() % 400) - 40);
    for (int16_t* xy : {&t.Y1, &t.Y2, &t.Y3}) *xy = int16_t(int(rng() % 260) - 30);
    for (int16_t* uv : {&t.U1, &t.V1, &t.U2, &t.V2, &t.U3, &t.V3}) *uv = int16_t(rng() % 256);
    std::memset(platform::SegPtr(whole), 0, 65536);
    t.TargetSeg = whole;
    t.MapSeg = map;
    MappedTriangleReference(t);
    const int32_t y0 = int32_t(rng() % 200), y1 = y0 + 1 + int32_t(rng() % uint32_t(200 - y0));
    for (const NamedFiller& f : fillers) {
      std::memset(b, 0, 65536);
      if (!engine::raster::NothingInRows(t, y0, y1)) f.fill(t, b, platform::SegPtr(map), y0, y1);
      ASSERT_EQ(std::memcmp(b + y0 * 320, w + y0 * 320, size_t(y1 - y0) * 320), 0)
          << f.name << " " << n;
      ASSERT_EQ(std::count(b, b + y0 * 320, 0), y0 * 320) << f.name << " " << n;
      ASSERT_EQ(std::count(b + y1 * 320, b + 65536, 0), 65536 - y1 * 320) << f.name << " " << n;
    }
  }
}

}  // namespace
}  // namespace enginetest
