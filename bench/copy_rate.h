// The yardstick of the pass benchmarks: a plain memcpy of as many bytes as a pass writes. Each
// pass reports "vs_memcpy" = its time per call / the time of that copy.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace benchcopy {

// Seconds of one memcpy of `bytes` between two warm buffers (best of several timed batches).
inline double CopySeconds(size_t bytes) {
  static std::vector<uint8_t> from(65536, 7), to(65536);
  double best = 1e9;
  for (int batch = 0; batch < 20; ++batch) {
    const int reps = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s / reps);
  }
  return best;
}

// Runs `pass` in the benchmark loop and reports its bytes and its ratio to a copy of them.
template <class F>
void AgainstCopy(benchmark::State& state, size_t bytes, F pass) {
  const double copy = CopySeconds(bytes);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pass();
    benchmark::ClobberMemory();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["bytes"] = double(bytes);
  state.counters["vs_memcpy"] = s / double(state.iterations()) / copy;
}

}  // namespace benchcopy
