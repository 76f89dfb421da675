// The yardstick of the pass benchmarks: a plain memcpy of as many bytes as a pass writes. Each
// pass reports "vs_memcpy" = its time per call / the time of that copy.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace benchcopy {

// Seconds of one memcpy of `bytes` between two warm buffers (best of several timed batches).
// The destination is set 2 KiB + 64 off the source's page offset: buffers an exact multiple of
// 4 KiB apart make some copy loops many times slower.
inline double CopySeconds(size_t bytes) {
  static std::vector<uint8_t> from(65536, 7), space(65536 + 8192);
  uint8_t* to = space.data() + ((reinterpret_cast<uintptr_t>(from.data()) + 2112 -
                                 reinterpret_cast<uintptr_t>(space.data())) & 4095);
  double best = 1e9;
  for (int batch = 0; batch < 20; ++batch) {
    const int reps = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
      std::memcpy(to, from.data(), bytes);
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
