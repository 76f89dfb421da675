// Calcnormals on a 2000-face object: the one-pass averaging against the plain scan of every
// face for every point.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/engine_state.h"
#include "engine/object.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

// A grid of 32 x 32 points, 2000 faces of two triangles per cell (the last cells left out).
EngineObject& Object() {
  // One object serves both benchmarks. PointX being allocated marks it as built, so a second call
  // returns early and the heap is not reset under arrays already in use.
  static EngineObject obj;
  if (obj.PointX.Allocated()) return obj;
  platform::console::SetEcho(false);
  platform::ResetHeap();
  platform::SetHeapBudget(4000000);
  EngineStartup();
  EngineInit(2500, 1400);
  const int side = 32;
  // The highest index, not the count: 32 * 32 points give 1023.
  obj.LastPoint = uint16_t(side * side - 1);
  obj.LastFace = 1999;
  for (auto* a : {&obj.NormX, &obj.NormY, &obj.NormZ}) a->Allocate(side * side + 8);
  for (auto* a : {&obj.PointX, &obj.PointY, &obj.PointZ}) a->Allocate(side * side + 6);
  for (auto* a : {&obj.FaceV1, &obj.FaceV2, &obj.FaceV3}) a->Allocate(2000 + 6);
  // The fixed seed gives the same heights, 0 to 19, in each run, so times from separate runs
  // compare.
  std::mt19937 rng(5);
  for (int i = 0; i < side * side; ++i) {
    obj.PointX[uint16_t(i)] = int16_t((i % side) * 10);
    obj.PointY[uint16_t(i)] = int16_t((i / side) * 10);
    obj.PointZ[uint16_t(i)] = int16_t(rng() % 20);
  }
  uint16_t f = 0;
  for (int y = 0; y + 1 < side && f < 2000; ++y)
    for (int x = 0; x + 1 < side && f < 2000; ++x) {
      // Points are numbered row by row, so the one below p is p + 32. Cell 0 gives faces (0, 1,
      // 32) and (1, 33, 32), which share the edge 1-32 and turn the same way.
      const uint16_t p = uint16_t(y * side + x);
      obj.FaceV1[f] = p, obj.FaceV2[f] = uint16_t(p + 1), obj.FaceV3[f] = uint16_t(p + side);
      ++f;
      obj.FaceV1[f] = uint16_t(p + 1), obj.FaceV2[f] = uint16_t(p + side + 1);
      obj.FaceV3[f] = uint16_t(p + side);
      ++f;
    }
  return obj;
}

void BM_CalcnormalsOnePass(benchmark::State& state) {
  // Fetched ahead of the loop, so building the object is not timed.
  EngineObject& obj = Object();
  for (auto _ : state) Calcnormals(obj);
}
BENCHMARK(BM_CalcnormalsOnePass)->Name("Calcnormals/2000faces/one_pass")->Unit(benchmark::kMicrosecond);

void BM_CalcnormalsPlain(benchmark::State& state) {
  EngineObject& obj = Object();
  for (auto _ : state) CalcnormalsPlain(obj);
}
BENCHMARK(BM_CalcnormalsPlain)->Name("Calcnormals/2000faces/plain_scan")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
