// The pieces of the fast mapped filler that the random filler test does not reach on its own:
// the set-up's division by reciprocals over its whole range, a map that is also the target, a
// band of rows, and faces handed over in batches.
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

// A batch draws its faces as the plain filler draws them one after another: random and clipped
// triangles of every size of coordinate, flat tops and bottoms, batches of 1 to 17 (a batch of
// 16 lanes and one more), faces of two targets and two maps between each other, and now and then
// a face whose map is its target (the batch then goes face by face). The faces overlap, so a
// face drawn out of order shows.
TEST_F(FastFiller, BatchDrawsItsFacesInOrderAsThePlainFillerDoes) {
  std::mt19937 rng(79);
  const Seg maps[2] = {platform::GetMem(65535), platform::GetMem(65535)};
  const Seg fast[2] = {platform::GetMem(65535), platform::GetMem(65535)};
  const Seg plain[2] = {platform::GetMem(65535), platform::GetMem(65535)};
  for (Seg m : maps)
    for (int i = 0; i < 65536; ++i) platform::SegPtr(m)[i] = uint8_t(rng());
  auto coord = [&](int kind) -> int16_t {
    switch (kind) {
      case 0:
        return int16_t(int(rng() % 120) + 100);  // overlapping, mostly on the screen
      case 1:
        return int16_t(int(rng() % 400) - 40);  // around the screen
      case 2:
        return int16_t(int(rng() % 32001) - 16000);  // the clamp range
      default:
        return int16_t(rng());  // anything
    }
  };
  for (int round = 0; round < 1500; ++round) {
    const uint32_t n = uint32_t(round % 17) + 1;
    std::vector<TriangleRecord> faces(n);
    std::vector<uint8_t*> targets(n);
    std::vector<const uint8_t*> mapOf(n);
    const bool selfMapped = round % 50 == 49;
    for (uint32_t k = 0; k < n; ++k) {
      TriangleRecord& t = faces[k];
      const int kind = int(rng() % 8) < 5 ? 0 : int(rng() % 3) + 1;
      for (int16_t* xy : {&t.X1, &t.Y1, &t.X2, &t.Y2, &t.X3, &t.Y3}) *xy = coord(kind);
      if (rng() % 7 == 0) t.Y2 = t.Y1;  // flat tops and bottoms
      if (rng() % 11 == 0) t.Y3 = t.Y2;
      const bool wideUv = rng() % 5 == 0;
      for (int16_t* uv : {&t.U1, &t.V1, &t.U2, &t.V2, &t.U3, &t.V3})
        *uv = wideUv ? int16_t(rng()) : int16_t(rng() % 256);
      const uint32_t b = rng() % 2, m = rng() % 2;
      const bool self = selfMapped && k == n / 2;
      t.TargetSeg = plain[b];
      t.MapSeg = self ? plain[b] : maps[m];
      targets[k] = platform::SegPtr(fast[b]);
      mapOf[k] = self ? targets[k] : platform::SegPtr(maps[m]);
    }
    for (int b = 0; b < 2; ++b) {
      std::memset(platform::SegPtr(fast[b]), round + b, 65536);
      std::memset(platform::SegPtr(plain[b]), round + b, 65536);
    }
    MappedTriangleBatch(faces.data(), targets.data(), mapOf.data(), n);
    for (const TriangleRecord& t : faces) MappedTriangleReference(t);
    for (int b = 0; b < 2; ++b)
      ASSERT_EQ(std::memcmp(platform::SegPtr(fast[b]), platform::SegPtr(plain[b]), 65536), 0)
          << "round " << round << ", " << n << " faces, target " << b;
  }
}

}  // namespace
}  // namespace enginetest
