// The per-frame passes of the closing scenes: the emboss pass, the height-field render with its
// wave table, the key-table build and the ball deformation.
#include <benchmark/benchmark.h>

#include <vector>

#include "copy_rate.h"
#include "engine/engine_state.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "scenes/embossed_logo.h"
#include "scenes/keyframed_flight.h"
#include "scenes/height_field.h"
#include "scenes/pulsing_balls.h"

namespace {

std::vector<uint8_t> RandomBlock() {
  std::vector<uint8_t> b(65536);
  for (auto& v : b) v = uint8_t(platform::Random(256));
  return b;
}

void BM_EmbossPass(benchmark::State& state) {
  const auto relief = RandomBlock(), light = RandomBlock();
  std::vector<uint8_t> map(65536);
  uint16_t l = 0;
  benchcopy::AgainstCopy(state, 65535, [&] {
    EmbossPass(relief.data(), light.data(), map.data(), l);
    l = uint16_t(l + 257);
  });
}
BENCHMARK(BM_EmbossPass);

// A height-field frame by the fast pass or by the plain one (the frame's trigonometry included:
// kept tables after the first lap).
template <auto Render>
void BM_HeightFieldFrame(benchmark::State& state) {
  const auto heights = RandomBlock(), shades = RandomBlock();
  std::vector<uint8_t> lookup(65536), target(65536);
  FillHeightLookup(lookup.data());
  uint8_t wave[256];
  uint8_t q = 0;
  benchcopy::AgainstCopy(state, 63999, [&] {
    MakeWaveTable(7, q, wave);
    Render(heights.data(), shades.data(), lookup.data(), target.data(), wave, q, 3, 2889);
    ++q;
  });
}
BENCHMARK(BM_HeightFieldFrame<RenderHeightField>)->Name("BM_HeightFieldFrame");
BENCHMARK(BM_HeightFieldFrame<RenderHeightFieldReference>)->Name("BM_HeightFieldFrameReference");

void BM_WaveTableReference(benchmark::State& state) {
  uint8_t wave[256];
  uint8_t q = 0;
  for (auto _ : state) {
    MakeWaveTableReference(7, q++, wave);
    benchmark::DoNotOptimize(wave);
  }
}
BENCHMARK(BM_WaveTableReference);

void BM_BuildFlightTables(benchmark::State& state) {
  platform::console::SetEcho(false);
  EngineStartup();
  FlightPose from{100, 2000, 30000, -50, 20, 300};
  FlightKey key{{65000, 40000, 100, 80, -90, -300}, 2};
  FlightTables t{};
  for (auto _ : state) {
    BuildFlightTables(from, key, t);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_BuildFlightTables);

void BM_DeformPoints(benchmark::State& state) {
  // 362 points, as many as the ball of the data pack.
  int16_t out[3];
  for (auto _ : state) {
    for (int i = 0; i < 362; ++i)
      DeformPoint(int16_t(i - 181), int16_t(i * 3 % 128 - 64), int16_t(64 - i % 128), uint32_t(i),
                  out[0], out[1], out[2]);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DeformPoints);

}  // namespace

BENCHMARK_MAIN();
