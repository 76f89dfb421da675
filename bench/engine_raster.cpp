// The engine's hot spot: MappedTriangle's fill rate for large and small triangles beside a
// plain copy of as many bytes, the plain reference filler, and one whole frame of a 500-face
// object (ADDOBJECT + SortFaces + RenderScene).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/object.h"
#include "engine/raster.h"
#include "engine/scene.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

struct Setup {
  Setup() {
    platform::console::SetEcho(false);
    platform::ResetHeap();
    platform::SetHeapBudget(4000000);
    EngineStartup();
    target = platform::GetMem(64000);
    AllocBigBuffer(light);
    MakeLightMap(light, 0, 0);
  }
  Seg target;
  BigBuffer light;
};

Setup& Machine() {
  static Setup s;
  return s;
}

// Pixels a triangle fills, counted once from the reference filler.
int64_t CountPixels(const TriangleRecord& t) {
  uint8_t* out = platform::SegPtr(t.TargetSeg);
  std::memset(out, 0, 64000);
  TriangleRecord marked = t;
  // Every texel of the light map is 1 or more, so written pixels are the non-zero ones.
  MappedTriangleReference(marked);
  int64_t n = 0;
  for (int i = 0; i < 64000; ++i) n += out[i] != 0;
  return n;
}

// A large triangle (about half the screen) or a small one (about 60 pixels), with the map
// crossing diagonally so every row reads a different line of texels.
TriangleRecord MakeTriangle(bool large) {
  TriangleRecord t{};
  if (large) {
    t = {10, 20, 5, 2, 245, 200, 318, 60, 120, 230, 20, 198, 0, 0};
  } else {
    t = {10, 20, 100, 100, 40, 60, 112, 104, 20, 50, 104, 112, 0, 0};
  }
  t.TargetSeg = Machine().target;
  t.MapSeg = Machine().light.Seg;
  return t;
}

template <bool Large>
void BM_MappedTriangle(benchmark::State& state) {
  const TriangleRecord t = MakeTriangle(Large);
  const int64_t pixels = CountPixels(t);
  CurTriangle = t;
  for (auto _ : state) {
    MappedTriangle();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["pixels"] = double(pixels);
}
BENCHMARK(BM_MappedTriangle<true>)->Name("MappedTriangle/large");
BENCHMARK(BM_MappedTriangle<false>)->Name("MappedTriangle/small");

template <bool Large>
void BM_MappedTriangleReference(benchmark::State& state) {
  const TriangleRecord t = MakeTriangle(Large);
  const int64_t pixels = CountPixels(t);
  for (auto _ : state) {
    MappedTriangleReference(t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_MappedTriangleReference<true>)->Name("MappedTriangleReference/large");
BENCHMARK(BM_MappedTriangleReference<false>)->Name("MappedTriangleReference/small");

// Many small triangles spread over the screen, as the timeline draws them (spans of a few
// pixels, a handful of rows each): the per-triangle and per-row costs. "items" = triangles.
std::vector<TriangleRecord> SmallTriangles() {
  std::mt19937 rng(5);
  std::vector<TriangleRecord> out(4096);
  for (TriangleRecord& t : out) {
    const int x = int(rng() % 340) - 10, y = int(rng() % 220) - 10;
    auto near = [&](int c) { return int16_t(c + int(rng() % 15) - 7); };
    t = {int16_t(rng() % 256), int16_t(rng() % 256), near(x), near(y),
         int16_t(rng() % 256), int16_t(rng() % 256), near(x), near(y),
         int16_t(rng() % 256), int16_t(rng() % 256), near(x), near(y), 0, 0};
    t.TargetSeg = Machine().target;
    t.MapSeg = Machine().light.Seg;
  }
  return out;
}

template <bool Plain>
void BM_ManySmall(benchmark::State& state) {
  const std::vector<TriangleRecord> tris = SmallTriangles();
  for (auto _ : state) {
    for (const TriangleRecord& t : tris) {
      if (Plain) {
        MappedTriangleReference(t);
      } else {
        CurTriangle = t;
        MappedTriangle();
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(tris.size()));
}
BENCHMARK(BM_ManySmall<false>)->Name("MappedTriangle/many_small");
BENCHMARK(BM_ManySmall<true>)->Name("MappedTriangleReference/many_small");

// A plain copy of as many bytes as the triangle fills ("items" = bytes, to compare the rates).
template <bool Large>
void BM_Copy(benchmark::State& state) {
  const int64_t bytes = CountPixels(MakeTriangle(Large));
  std::vector<uint8_t> from(size_t(bytes), 7), to(size_t(bytes), 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size_t(bytes));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Copy<true>)->Name("memcpy/large");
BENCHMARK(BM_Copy<false>)->Name("memcpy/small");

// A sphere of 500 faces (a 25 x 10 band of quads split in two, poles left open).
void MakeBall(EngineObject& obj) {
  const int around = 25, rings = 11;
  const int points = around * rings;
  obj.LastPoint = uint16_t(points - 1);
  obj.LastFace = 499;
  for (auto* a : {&obj.NormX, &obj.NormY, &obj.NormZ}) a->Allocate(points + 8);
  for (auto* a : {&obj.PointX, &obj.PointY, &obj.PointZ}) a->Allocate(points + 6);
  for (auto* a : {&obj.FaceV1, &obj.FaceV2, &obj.FaceV3}) a->Allocate(500 + 6);
  for (int r = 0; r < rings; ++r)
    for (int a = 0; a < around; ++a) {
      const double th = 0.25 + 2.64 * r / (rings - 1), ph = 6.2831853 * a / around;
      const uint16_t i = uint16_t(r * around + a);
      obj.PointX[i] = int16_t(60 * std::sin(th) * std::cos(ph));
      obj.PointY[i] = int16_t(60 * std::cos(th));
      obj.PointZ[i] = int16_t(60 * std::sin(th) * std::sin(ph));
    }
  uint16_t f = 0;
  for (int r = 0; r + 1 < rings; ++r)
    for (int a = 0; a < around; ++a) {
      const uint16_t p0 = uint16_t(r * around + a), p1 = uint16_t(r * around + (a + 1) % around);
      const uint16_t p2 = uint16_t(p0 + around), p3 = uint16_t(p1 + around);
      obj.FaceV1[f] = p0, obj.FaceV2[f] = p1, obj.FaceV3[f] = p2, ++f;
      obj.FaceV1[f] = p1, obj.FaceV2[f] = p3, obj.FaceV3[f] = p2, ++f;
    }
}

// The engine made ready for the 500-face ball, made once, with all its faces drawn whichever
// way they turn.
EngineObject& BallScene() {
  EngineInit(2500, 1400);
  static EngineObject ball;
  if (!ball.PointX.Allocated()) {
    MakeBall(ball);
    Calcnormals(ball);
  }
  DrawNegFaces = DrawPosFaces = true;
  Perspective = 32;
  return ball;
}

void BM_Frame500Faces(benchmark::State& state) {
  Setup& m = Machine();
  EngineObject& ball = BallScene();
  BinaryAngle angle = 0;
  for (auto _ : state) {
    ClearScene();
    ADDOBJECT(ball, angle, BinaryAngle(angle * 2), 0, 0, 160, 100, -200, 4, m.light.Seg,
              m.target);
    SortFaces();
    RenderScene();
    angle = BinaryAngle(angle + 300);
    benchmark::ClobberMemory();
  }
  state.counters["faces"] = SceneFaceCount;
}
BENCHMARK(BM_Frame500Faces)->Name("Frame/500faces");

// ADDOBJECT alone on the same ball, turning: its projection, face test and map coordinates (a
// new map matrix every time, so none are kept from the call before).
void BM_AddObject500Faces(benchmark::State& state) {
  Setup& m = Machine();
  EngineObject& ball = BallScene();
  BinaryAngle angle = 0;
  for (auto _ : state) {
    ClearScene();
    ADDOBJECT(ball, angle, BinaryAngle(angle * 2), 0, 0, 160, 100, -200, 3, m.light.Seg,
              m.target);
    angle = BinaryAngle(angle + 300);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (ball.LastPoint + 1));
}
BENCHMARK(BM_AddObject500Faces)->Name("ADDOBJECT/500faces");

// The depth quicksort of 600 faces as a scene hands them over: keys of three summed depths
// (many equal), the faces in the order their object lists them. The keys change from frame to
// frame as in a scene (64 sets taken in turn), so the branch predictor cannot learn one set.
void BM_QuickSort600(benchmark::State& state) {
  Machine();
  EngineInit(2500, 1400);
  constexpr int32_t n = 600, sets = 64;
  std::mt19937 rng(7);
  std::vector<int16_t> keys(size_t(n) * sets);
  for (int16_t& k : keys) k = int16_t(-600 - int(rng() % 300) - int(rng() % 300));
  SortMethod = 1;
  SceneFaceCount = n;
  int32_t set = 0;
  for (auto _ : state) {
    const int16_t* key = &keys[size_t(set) * n];
    set = (set + 1) % sets;
    for (int32_t p = 0; p < n; ++p) {
      FaceOrder[uint16_t(p)] = uint16_t(p);
      FaceDepth[uint16_t(p)] = key[p];
    }
    SortFaces();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QuickSort600)->Name("QuickSort/600faces");

}  // namespace

BENCHMARK_MAIN();
