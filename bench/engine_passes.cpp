// The whole-buffer passes and the displaced filler, each beside a plain copy of the bytes it
// writes (counter vs_memcpy): blur, the two pair blends, CopyBuffer, ClearBuffer, and
// DisplacedTriangle for a large and a small triangle.
#include <benchmark/benchmark.h>

#include <cstring>

#include "copy_rate.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/raster.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/runtime.h"

namespace {

// Random input shared by all the benchmarks. It is filled once, so each benchmark starts from
// whatever bytes earlier ones left in these segments.
struct Machine {
  Machine() {
    platform::console::SetEcho(false);
    platform::ResetHeap();
    platform::SetHeapBudget(4000000);
    EngineStartup();
    for (Seg* s : {&a, &b, &d, &map, &alt1, &alt2}) {
      *s = platform::GetMem(65535);
      uint8_t* p = platform::SegPtr(*s);
      for (int i = 0; i < 65536; ++i) p[i] = uint8_t(platform::Random(256));
    }
    // Displacements 63 +- 4 (63 = none).
    for (Seg s : {alt1, alt2}) {
      uint8_t* p = platform::SegPtr(s);
      // The remainder 0 to 8 gives 59 to 67: a random byte of 200 leaves 2 and becomes 61, a
      // displacement of -2.
      for (int i = 0; i < 65536; ++i) p[i] = uint8_t(59 + p[i] % 9);
    }
    AltMapSeg1 = alt1;
    AltMapSeg2 = alt2;
  }
  Seg a, b, d, map, alt1, alt2;
};

Machine& M() {
  // The constructor resets the heap, so it must run only once; later calls return the same
  // segments.
  static Machine m;
  return m;
}

void BM_BlurBuffer(benchmark::State& state) {
  // The count must match what the pass writes, since it sets both the throughput and the size of
  // the copy. CopySeconds reads from a 65536-byte buffer, so no count may exceed that.
  benchcopy::AgainstCopy(state, 63360, [] { BlurBuffer(M().a); });
}
BENCHMARK(BM_BlurBuffer);

void BM_BlurBufferReference(benchmark::State& state) {
  benchcopy::AgainstCopy(state, 63360, [] { BlurBufferReference(M().a); });
}
BENCHMARK(BM_BlurBufferReference);

void BM_AverageBuffers(benchmark::State& state) {
  benchcopy::AgainstCopy(state, 63996, [] { AverageBuffers(M().a, M().b, M().d); });
}
BENCHMARK(BM_AverageBuffers);

void BM_AverageBuffersReference(benchmark::State& state) {
  benchcopy::AgainstCopy(state, 63996, [] { AverageBuffersReference(M().a, M().b, M().d); });
}
BENCHMARK(BM_AverageBuffersReference);

void BM_SwapPairsCopy(benchmark::State& state) {
  benchcopy::AgainstCopy(state, 64000, [] { SwapPairsCopy(M().a, M().d); });
}
BENCHMARK(BM_SwapPairsCopy);

void BM_SwapPairsCopyReference(benchmark::State& state) {
  benchcopy::AgainstCopy(state, 64000, [] { SwapPairsCopyReference(M().a, M().d); });
}
BENCHMARK(BM_SwapPairsCopyReference);

void BM_CopyBuffer(benchmark::State& state) {
  benchcopy::AgainstCopy(state, 64000, [] { CopyBuffer(M().a, M().d); });
}
BENCHMARK(BM_CopyBuffer);

void BM_ClearBuffer(benchmark::State& state) {
  // A fill reads no source, so its ratio can fall below 1.
  benchcopy::AgainstCopy(state, 64000, [] { ClearBuffer(M().d, 3); });
}
BENCHMARK(BM_ClearBuffer);

// Pixels the displaced filler writes: every second pixel of the upper half, all of the lower.
int64_t DisplacedPixels(const TriangleRecord& t) {
  uint8_t* out = platform::SegPtr(t.TargetSeg);
  std::memset(out, 0, 65536);
  uint8_t* m = platform::SegPtr(t.MapSeg);
  std::vector<uint8_t> saved(m, m + 65536);
  // Zero marks an untouched pixel in the count below, so the map is shifted to 1..255 for this one
  // run (0 becomes 1, 255 also 1) and then restored for the timed runs.
  for (int i = 0; i < 65536; ++i) m[i] = uint8_t(1 + m[i] % 255);  // no texel 0
  CurTriangle = t;
  DisplacedTriangle();
  std::memcpy(m, saved.data(), 65536);
  int64_t n = 0;
  for (int i = 0; i < 64000; ++i) n += out[i] != 0;
  return n;
}

template <bool Large>
void BM_DisplacedTriangle(benchmark::State& state) {
  // Each corner is two map coordinates, then screen x and y. The small triangle's corners
  // (100,100), (112,104) and (104,112) enclose 64 pixels, the large one's about 30000, so setup
  // costs weigh far more on the small one.
  TriangleRecord t = Large ? TriangleRecord{10, 20, 5, 2, 245, 200, 318, 60, 120, 230, 20, 198, 0, 0}
                           : TriangleRecord{10, 20, 100, 100, 40, 60, 112, 104, 20, 50, 104, 112, 0, 0};
  t.TargetSeg = M().d;
  t.MapSeg = M().map;
  const int64_t pixels = DisplacedPixels(t);
  // Set again after the counting run, so timing starts from the record as built here.
  CurTriangle = t;
  benchcopy::AgainstCopy(state, size_t(pixels), [] { DisplacedTriangle(); });
}
BENCHMARK(BM_DisplacedTriangle<true>)->Name("DisplacedTriangle/large");
BENCHMARK(BM_DisplacedTriangle<false>)->Name("DisplacedTriangle/small");

}  // namespace

BENCHMARK_MAIN();
