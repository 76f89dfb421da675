// The integer dot products of the projection and the map coordinates (engine/exact_dot.h)
// against the x87 sums they stand for, the projection against its x87 reference, and the map
// coordinates against the x87 sums.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "engine/exact_dot.h"
#include "engine/scene_cores.h"
#include "engine/transform.h"
#include "engine_fixture.h"
#include "real/numeric.h"

namespace enginetest {
namespace {

using engine::ExactRow;

int32_t X87(const float* r, int64_t x, int64_t y, int64_t z) {
  const real::Extended ex = int32_t(x), ey = int32_t(y), ez = int32_t(z);
  return real::Round32(ex * r[0] + ey * r[1] + ez * r[2]);
}

// Rows of every kind, each with whether it must take the integer path for 16-bit points: the
// rotation matrices' entries, ones and zeros, halves and quarters (sums that end in .5, to be
// rounded to even), entries of widely apart sizes (not exact: the x87 sums may round), tiny,
// denormal, large and non-finite ones.
struct RowKind {
  const char* name;
  bool exact16;  // whether every such row is exact for 16-bit points
  std::function<float(std::mt19937&)> entry;
};

float Uniform(std::mt19937& rng, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}

TEST(ExactDot, RoundsAsTheX87SumOnRandomAndEdgeRows) {
  std::mt19937 rng(38);
  const RowKind kinds[] = {
      {"rotation", true, [](std::mt19937& g) { return Uniform(g, -1, 1); }},
      {"ones and zeros", true,
       [](std::mt19937& g) { return float(int(g() % 3) - 1) * (g() % 2 ? 1.0f : -0.0f); }},
      {"halves and quarters", true,
       [](std::mt19937& g) { return float(int(g() % 13) - 6) / 4; }},
      {"apart", false,
       [](std::mt19937& g) { return g() % 2 ? Uniform(g, -1, 1) : Uniform(g, -1, 1) * 1e-12f; }},
      {"tiny", false, [](std::mt19937& g) { return Uniform(g, -1, 1) * 1e-9f; }},
      {"denormal", false, [](std::mt19937& g) { return float(int(g() % 5) - 2) * FLT_MIN / 64; }},
      {"large", false, [](std::mt19937& g) { return Uniform(g, -1, 1) * 3e9f; }},
      {"non-finite", false,
       [](std::mt19937& g) { return g() % 2 ? INFINITY : Uniform(g, -1, 1); }},
  };
  const int64_t edges16[] = {-32768, 32767, 0, 1, -1, 16384, -16383};
  for (const RowKind& kind : kinds) {
    for (int n = 0; n < 400; ++n) {
      const float r[3] = {kind.entry(rng), kind.entry(rng), kind.entry(rng)};
      for (const int64_t bound : {int64_t(32768), int64_t(128)}) {
        const ExactRow row(r, bound);
        if (bound == 32768 && kind.exact16) {
          EXPECT_TRUE(row.exact) << kind.name;
        }
        if (!row.exact) continue;
        auto check = [&](int64_t x, int64_t y, int64_t z) {
          ASSERT_EQ(row.Round(x, y, z), X87(r, x, y, z))
              << kind.name << " row " << r[0] << " " << r[1] << " " << r[2] << " point " << x
              << " " << y << " " << z;
        };
        if (bound == 32768) {
          for (const int64_t x : edges16)
            for (const int64_t y : edges16)
              for (const int64_t z : edges16) check(x, y, z);
          for (int k = 0; k < 200; ++k)
            check(int16_t(rng()), int16_t(rng()), int16_t(rng()));
        } else {
          for (int k = 0; k < 300; ++k)
            check(int64_t(rng() % 256) - 128, int64_t(rng() % 256) - 128,
                  int64_t(rng() % 256) - 128);
          check(-128, -128, -128);
          check(127, 127, 127);
        }
      }
    }
  }
}

// Rows whose x87 sums may round are refused: two 24-bit entries 2^30 apart span 69 bits with a
// 16-bit point (and 61 with an 8-bit one); the same 2^20 apart, or a short entry far below a
// long one, still fit.
TEST(ExactDot, RefusesRowsWhoseSumsMayRound) {
  const float full = 1 + std::ldexp(1.0f, -23);
  const float apart[3] = {full, std::ldexp(full, -30), 0};
  EXPECT_FALSE(ExactRow(apart, 32768).exact);
  EXPECT_FALSE(ExactRow(apart, 128).exact);
  const float close[3] = {full, std::ldexp(full, -20), 0};
  EXPECT_TRUE(ExactRow(close, 32768).exact);
  const float shortFar[3] = {full, std::ldexp(1.0f, -40), 0};
  EXPECT_TRUE(ExactRow(shortFar, 32768).exact);
  const float nan[3] = {NAN, 0, 0};
  EXPECT_FALSE(ExactRow(nan, 128).exact);
}

using ExactProjection = EngineTest;

// The projection of points at the ends of the 16-bit range and near the viewer (depths clamped
// to -3, screen offsets to 16000, coordinates that wrap at 16 bits; eight at a time and the
// rest one by one) under rotation matrices, hand-made ones whose sums end in .5,
// and one the integer path refuses: the same depths and screen coordinates as the x87 passes.
TEST_F(ExactProjection, TheSameAsTheX87Passes) {
  EngineInit(200, 200);
  std::mt19937 rng(7);
  std::vector<Point> points = {{-32768, 32767, 0}, {32767, -32768, -32768}, {1, 1, 1},
                               {0, 0, 0},          {3, -5, 2},             {-1, 0, 1}};
  for (int k = 0; k < 300; ++k)
    points.push_back({int16_t(rng()), int16_t(rng() % 64), int16_t(int(rng() % 200) - 100)});
  EngineObject obj;
  MakeObject(obj, points, {{0, 1, 2}});
  std::vector<Matrix> matrices = {
      {{0.5f, 0.25f, -0.5f, 1.5f, -0.75f, 0.5f, 0.5f, 0.5f, 0.25f}},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{1, std::ldexp(1.0f, -40), 0, 0, 1, 0, 0, 0, 1}},  // the x87 path
  };
  for (int k = 0; k < 40; ++k)
    matrices.push_back(MakeMatrix(BinaryAngle(rng()), BinaryAngle(rng()), BinaryAngle(rng())));
  const uint32_t n = uint32_t(points.size());
  for (const Matrix& m : matrices) {
    for (const int16_t depthOffset : {int16_t(-100), int16_t(0), int16_t(3000)}) {
      Perspective = 256;
      CamX = int16_t(rng() % 16), CamY = 0, CamZ = int16_t(rng() % 300);
      // The screen centre, and one far off so that the coordinates wrap at 16 bits.
      const int16_t centreX = depthOffset == 0 ? 32000 : 160, centreY = depthOffset == 0 ? -32000 : 100;
      engine::scene::ProjectPointsReference(obj, m, centreX, centreY, depthOffset, 0, n);
      const std::vector<int16_t> depth(PointDepth.data(), PointDepth.data() + n),
          x(ScreenX.data(), ScreenX.data() + n), y(ScreenY.data(), ScreenY.data() + n);
      engine::scene::ProjectPoints(obj, m, centreX, centreY, depthOffset, 0, n);
      ASSERT_EQ(depth, std::vector<int16_t>(PointDepth.data(), PointDepth.data() + n));
      ASSERT_EQ(x, std::vector<int16_t>(ScreenX.data(), ScreenX.data() + n));
      ASSERT_EQ(y, std::vector<int16_t>(ScreenY.data(), ScreenY.data() + n));
    }
  }
}

// The map coordinates of an object of 43 points (eight at a time and the rest one by one) with
// normals at the ends of their bytes, under turning map matrices: the x87 sums plus 128,
// clamped to 0 .. 255.
TEST_F(ExactProjection, MapCoordinatesAsTheX87Sums) {
  EngineInit(200, 200);
  std::mt19937 rng(11);
  std::vector<Point> points = {{0, 0, 0}, {0, 20, 0}, {20, 0, 0}};
  while (points.size() < 43) points.push_back({int16_t(rng() % 40), int16_t(rng() % 40), 0});
  EngineObject obj;
  MakeObject(obj, points, {{2, 1, 0}});
  const uint8_t edges[] = {0, 255, 128, 127, 1};
  for (uint16_t i = 0; i < points.size(); ++i) {
    obj.NormX[i] = i < 5 ? edges[i] : uint8_t(rng());
    obj.NormY[i] = i < 5 ? edges[4 - i] : uint8_t(rng());
    obj.NormZ[i] = uint8_t(rng());
  }
  UseMapAngles = false;
  DrawNegFaces = DrawPosFaces = true;  // the face kept whichever way it turns
  for (int k = 0; k < 40; ++k) {
    const BinaryAngle a = BinaryAngle(rng()), b = BinaryAngle(rng()), c = BinaryAngle(rng());
    ClearScene();
    ADDOBJECT(obj, a, b, c, 15, 160, 100, -100, 3, 0x1000, 0x2000);
    ASSERT_EQ(SceneFaceCount, 1);
    const Matrix m = MakeMatrix(a, b, c);
    for (uint16_t i = 0; i < points.size(); ++i) {
      const int64_t nx = obj.NormX[i] - 128, ny = obj.NormY[i] - 128, nz = obj.NormZ[i] - 128;
      ASSERT_EQ(MapU[i], std::clamp(X87(&m.m[0], nx, ny, nz) + 128, 0, 255)) << "point " << i;
      ASSERT_EQ(MapV[i], std::clamp(X87(&m.m[3], nx, ny, nz) + 128, 0, 255)) << "point " << i;
    }
  }
}

}  // namespace
}  // namespace enginetest
