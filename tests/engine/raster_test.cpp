// DrawLine and the two triangle fillers, to the pixel; the fast filler against the plain one.
#include <random>
#include <set>

#include "engine/raster_fast.h"
#include "engine_fixture.h"
#include "fast_fillers.h"

namespace enginetest {
namespace {

class Raster : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    target_ = platform::GetMem(64000);
    map_ = platform::GetMem(65535);
    uint8_t* m = platform::SegPtr(map_);
    for (int i = 0; i < 65536; ++i) m[i] = uint8_t(i);  // byte at (u, v) is u
  }
  uint8_t* Target() { return platform::SegPtr(target_); }
  void Clear(uint8_t v = 0) { std::memset(Target(), v, 65536); }
  static TriangleRecord Tri(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
                            int16_t y3) {
    TriangleRecord t{};
    t.X1 = x1, t.Y1 = y1, t.X2 = x2, t.Y2 = y2, t.X3 = x3, t.Y3 = y3;
    return t;
  }
  void Fill(TriangleRecord t, bool displaced = false) {
    t.TargetSeg = target_;
    t.MapSeg = map_;
    CurTriangle = t;
    if (displaced)
      DisplacedTriangle();
    else
      MappedTriangle();
  }
  // Written pixels (value != background) as (x, y) pairs of the 65536-byte block.
  std::set<std::pair<int, int>> Written(uint8_t background = 0xEE) {
    std::set<std::pair<int, int>> out;
    for (int i = 0; i < 65536; ++i)
      if (Target()[i] != background) out.insert({i % 320, i / 320});
    return out;
  }
  // Row y's written columns as [first, last], or {-1, -1}.
  std::pair<int, int> RowSpan(int y, uint8_t background = 0xEE) {
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x)
      if (Target()[y * 320 + x] != background) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
  Seg target_ = 0, map_ = 0;
};

TEST_F(Raster, DrawLineExamples) {
  struct Case {
    int16_t x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  } cases[] = {
      {-5, 0, 5, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      {3, 3, 3, 3, {{3, 3}}},
      {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {317, 198, 330, 205, {{317, 198}, {318, 199}, {319, 199}}},
  };
  for (const Case& c : cases) {
    Clear(0xEE);
    DrawLine(c.x1, c.y1, c.x2, c.y2, 15, target_);
    EXPECT_EQ(Written(), c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
  Clear(0xEE);
  DrawLine(-16000, -16000, 16000, 16000, 15, target_);
  DrawLine(16000, -300, -16000, 500, 15, target_);
  for (const auto& [x, y] : Written()) ASSERT_TRUE(x < 320 && y < 200);
}

TEST_F(Raster, MappedTriangleRowsAndWidths) {
  struct Case {
    TriangleRecord t;
    std::vector<std::pair<int, std::pair<int, int>>> rows;  // row -> [first, last] or -1
  } cases[] = {
      {Tri(10, 10, 20, 10, 10, 20),
       {{9, {-1, -1}}, {10, {9, 18}}, {11, {9, 17}}, {19, {9, 9}}, {20, {-1, -1}}}},
      {Tri(10, 10, 14, 10, 10, 14),
       {{10, {9, 12}}, {11, {9, 11}}, {12, {9, 10}}, {13, {9, 9}}, {14, {-1, -1}}}},
      {Tri(10, 5, 12, 5, 11, 5), {{5, {9, 10}}, {4, {-1, -1}}, {6, {-1, -1}}}},
      {Tri(-5, 0, 5, 0, -5, 3), {{0, {0, 3}}, {1, {-1, -1}}, {2, {-1, -1}}}},
      {Tri(300, 0, 330, 0, 300, 3), {{0, {299, 318}}, {1, {299, 318}}, {2, {299, 308}}}},
  };
  for (const Case& c : cases) {
    Clear(0xEE);
    Fill(c.t);
    int lo = 200, hi = -1;
    for (const auto& [y, span] : c.rows) {
      EXPECT_EQ(RowSpan(y), span) << "corner " << c.t.X1 << "," << c.t.Y1 << " row " << y;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
    for (int y = 0; y < 200; ++y) {
      if (y < lo || y > hi) {
        EXPECT_EQ(RowSpan(y).first, -1) << y;
      }
    }
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(Target()[i], 0xEE);
    for (int y = 0; y < 200; ++y) EXPECT_EQ(Target()[y * 320 + 319], 0xEE) << y;
  }
}

TEST_F(Raster, MappedTriangleRejectsAndClipsRows) {
  const TriangleRecord nothing[] = {
      Tri(10, 10, 10, 10, 10, 10), Tri(-1, 0, -50, 50, -3, 100), Tri(319, 0, 319, 50, 330, 80),
      Tri(10, 199, 50, 210, 0, 250), Tri(10, -30, 50, -1, 0, -5)};
  for (const TriangleRecord& t : nothing) {
    Clear(0xEE);
    Fill(t);
    EXPECT_TRUE(Written().empty()) << t.X1 << "," << t.Y1;
  }
  Clear(0xEE);
  Fill(Tri(10, 198, 100, 198, 50, 205));
  std::set<int> rows;
  for (const auto& p : Written()) rows.insert(p.second);
  EXPECT_EQ(rows, (std::set<int>{198, 199}));
}

TEST_F(Raster, MappedTriangleFollowsTheMap) {
  Clear(0xEE);
  TriangleRecord t = Tri(0, 0, 64, 0, 0, 64);
  t.U2 = 64;
  t.V3 = 64;
  Fill(t);
  for (int y : {0, 10})
    for (int x = 0; x < 12; ++x) EXPECT_EQ(Target()[y * 320 + x], x) << y;
}

// Row 1 of a map that is the target reads, at pixel x, the texel that is pixel x - 1 of the
// same row (v = 1, u = x + 63: offset 319 + x). Its span of 98 pixels has a lead-in of two
// pixels, then groups of four: a group's first pixel reads the one the previous group stored,
// the other three read their left neighbours as they were before the group.
TEST_F(Raster, MapThatIsTheTargetIsReadAGroupOfFourAtATime) {
  std::mt19937 rng(14);
  for (int i = 0; i < 65536; ++i) Target()[i] = uint8_t(rng());
  std::vector<uint8_t> old(Target(), Target() + 65536);
  TriangleRecord t = Tri(0, 0, 100, 0, 0, 100);
  t.U1 = 63, t.U2 = 163, t.U3 = 63;
  t.V1 = t.V2 = t.V3 = 1;
  t.TargetSeg = t.MapSeg = target_;
  std::vector<uint8_t> want(98);
  auto oldLeft = [&](int x) { return old[size_t(319 + x)]; };  // pixel x - 1 of row 1, before
  for (int x = 0; x < 98; ++x) {
    const bool ownStore = x < 2 || (x - 2) % 4 == 0;  // a lead-in pixel or a group's first
    want[size_t(x)] = x == 0 ? oldLeft(0) : ownStore ? want[size_t(x - 1)] : oldLeft(x);
  }
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast filler" : "plain filler");
    std::memcpy(Target(), old.data(), 65536);
    if (fast) {
      CurTriangle = t;
      MappedTriangle();
    } else {
      MappedTriangleReference(t);
    }
    EXPECT_EQ(std::vector<uint8_t>(Target() + 320, Target() + 320 + 98), want);
    EXPECT_EQ(Target()[320 + 98], old[320 + 98]);  // the span ends at x = 97
  }
}

TEST_F(Raster, FastFillerMatchesThePlainOneBitForBit) {
  std::mt19937 rng(1971);
  const Seg plain = platform::GetMem(64000), other = platform::GetMem(64000);
  const std::vector<NamedFiller> fillers = FastFillers();
  uint8_t* m = platform::SegPtr(map_);
  for (int i = 0; i < 65536; ++i) m[i] = uint8_t(rng());
  auto coord = [&](int kind) -> int16_t {
    switch (kind) {
      case 0: return int16_t(int(rng() % 400) - 40);          // around the screen
      case 1: return int16_t(int(rng() % 32001) - 16000);      // the clamp range
      case 2: return int16_t(int(rng() % 40) + 180);           // near the bottom/right
      default: return int16_t(rng());                          // anything
    }
  };
  for (int n = 0; n < 20000; ++n) {
    const int kind = n % 4;
    TriangleRecord t = Tri(coord(kind), coord(kind), coord(kind), coord(kind), coord(kind),
                           coord(kind));
    if (n % 7 == 0) t.Y2 = t.Y1;  // flat tops and bottoms
    if (n % 11 == 0) t.Y3 = t.Y2;
    const bool wideUv = n % 5 == 0;
    for (int16_t* uv : {&t.U1, &t.V1, &t.U2, &t.V2, &t.U3, &t.V3})
      *uv = wideUv ? int16_t(rng()) : int16_t(rng() % 256);
    t.MapSeg = map_;
    const uint8_t fill = uint8_t(n);
    std::memset(Target(), fill, 65536);
    std::memset(platform::SegPtr(plain), fill, 65536);
    t.TargetSeg = target_;
    CurTriangle = t;
    MappedTriangle();
    t.TargetSeg = plain;
    MappedTriangleReference(t);
    ASSERT_EQ(std::memcmp(Target(), platform::SegPtr(plain), 65536), 0) << n;
    // Every fast filler this processor runs, also those MappedTriangle leaves aside here.
    uint8_t* p = platform::SegPtr(other);
    for (const NamedFiller& f : fillers) {
      std::memset(p, fill, 65536);
      if (!engine::raster::NothingInRows(t, 0, 200)) f.fill(t, p, platform::SegPtr(map_), 0, 200);
      ASSERT_EQ(std::memcmp(p, platform::SegPtr(plain), 65536), 0) << f.name << " " << n;
    }
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(Target()[i], fill);
    for (int y = 0; y < 200; ++y) ASSERT_EQ(Target()[y * 320 + 319], fill);
  }
}

TEST_F(Raster, DisplacedFillerDifferences) {
  const Seg d1 = platform::GetMem(64000), d2 = platform::GetMem(64000);
  std::memset(platform::SegPtr(d1), 63, 65536);
  std::memset(platform::SegPtr(d2), 63, 65536);
  AltMapSeg1 = d1;
  AltMapSeg2 = d2;
  // Upper half rows 10..29 (middle corner at row 30), lower half 30..49. The long edge stands
  // at x = 100 with u = 0 and the span gradient is one texel per pixel.
  TriangleRecord t = Tri(100, 10, 180, 30, 100, 50);
  t.U2 = 80;
  Clear(0xEE);
  Fill(t);
  std::vector<uint8_t> mapped(Target(), Target() + 64000);
  Clear(0xEE);
  Fill(t, true);
  int upperPixels = 0;
  for (int y = 10; y < 50; ++y) {
    const uint8_t* row = Target() + y * 320;
    const uint8_t* ref = mapped.data() + y * 320;
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x)
      if (ref[x] != 0xEE) {
        if (first < 0) first = x;
        last = x;
      }
    if (y >= 30) {
      for (int x = 0; x < 320; ++x) ASSERT_EQ(row[x], ref[x]) << x << "," << y;
      continue;
    }
    // Every second pixel from the first; the map advancing one gradient step per pixel written.
    for (int x = 0; x < 320; ++x) {
      const bool drawn = first >= 0 && x >= first && x <= last && (x - first) % 2 == 0;
      ASSERT_EQ(row[x] != 0xEE, drawn) << x << "," << y;
      upperPixels += drawn;
    }
    for (int k = 0; first >= 0 && first + 2 * k <= last; ++k) {
      ASSERT_EQ(row[first + 2 * k], k) << y;
      ASSERT_EQ(ref[first + 2 * k], 2 * k) << y;
    }
  }
  EXPECT_GT(upperPixels, 100);

  // Shifted lookups: 64 one texel right, 62 one left, 255 wraps to 64 left.
  TriangleRecord flat = Tri(10, 100, 60, 100, 10, 140);
  flat.U1 = 100, flat.U2 = 150, flat.V3 = 40;
  Clear(0xEE);
  Fill(flat, true);
  std::vector<uint8_t> base(Target(), Target() + 64000);
  uint8_t* du = platform::SegPtr(d1);
  const int p = 110 * 320 + 12;
  for (auto [shift, delta] : {std::pair<int, int>{64, 1}, {62, -1}, {255, 192}}) {
    du[p] = uint8_t(shift);
    Clear(0xEE);
    Fill(flat, true);
    EXPECT_EQ(Target()[p], uint8_t(base[p] + delta)) << shift;
    EXPECT_EQ(Target()[p + 1], base[p + 1]);
  }
  du[p] = 63;

  // Corners at 319, 330, 319: drawn up to x = 318, where the mapped filler draws nothing.
  Clear(0xEE);
  Fill(Tri(319, 150, 330, 150, 319, 160));
  EXPECT_TRUE(Written().empty());
  Fill(Tri(319, 150, 330, 150, 319, 160), true);
  EXPECT_EQ(RowSpan(155), (std::pair<int, int>(318, 318)));
  // Top corner at row 199 is drawn here (the mapped filler rejects it).
  Clear(0xEE);
  Fill(Tri(10, 199, 20, 199, 10, 230), true);
  EXPECT_EQ(RowSpan(199), (std::pair<int, int>(9, 18)));
}

TEST_F(Raster, DisplacedUpperSpanWidths) {
  const Seg d = platform::GetMem(64000);
  std::memset(platform::SegPtr(d), 63, 65536);
  AltMapSeg1 = AltMapSeg2 = d;
  // Long edge at x = 10, short edge one column further each row: row y has width y.
  Clear(0xEE);
  Fill(Tri(10, 0, 20, 10, 10, 20), true);
  auto columns = [&](int y) {
    std::set<int> xs;
    for (int x = 0; x < 320; ++x)
      if (Target()[y * 320 + x] != 0xEE) xs.insert(x);
    return xs;
  };
  EXPECT_EQ(columns(0), std::set<int>{});
  EXPECT_EQ(columns(1), std::set<int>{9});
  EXPECT_EQ(columns(3), (std::set<int>{9, 11}));
  EXPECT_EQ(columns(4), (std::set<int>{9, 11}));
  EXPECT_EQ(columns(5), (std::set<int>{9, 11, 13}));
}

TEST_F(Raster, NoInputWritesOutsideTheImage) {
  std::mt19937 rng(7);
  const Seg d = platform::GetMem(64000);
  AltMapSeg1 = AltMapSeg2 = d;
  for (int i = 0; i < 65536; ++i) platform::SegPtr(d)[i] = uint8_t(rng());
  for (int n = 0; n < 5000; ++n) {
    std::memset(Target() + 64000, 0xEE, 1536);
    TriangleRecord t{};
    for (int16_t* v : {&t.X1, &t.Y1, &t.X2, &t.Y2, &t.X3, &t.Y3, &t.U1, &t.V1, &t.U2, &t.V2,
                       &t.U3, &t.V3})
      *v = int16_t(rng());
    Fill(t, n % 2 == 1);
    DrawLine(t.X1, t.Y1, t.X2, t.Y2, 1, target_);
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(Target()[i], 0xEE) << n;
  }
}

}  // namespace
}  // namespace enginetest
