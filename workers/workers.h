// The machine's other cores: work split in parts, part 0 on the calling thread, the others on
// helper threads that wait for the next job. The DOS machine had one core; what is split here
// must give the same bytes whatever the number of parts.
#pragma once
#include <cstddef>
#include <cstdint>

namespace workers {

inline constexpr int MaxParts = 6;

// The cores this process may run on (its CPU set, as taskset or a container gives it), at least 1.
int UsableCores();

// How many parts a job is split into: 1 .. MaxParts, by default from the cores this process may
// run on (1 in the browser, which runs no helper threads).
int Parts();
// Sets that number (clamped to 1 .. MaxParts; 0 gives the default back). A run that keeps time
// with a window or feeds a video encoder takes 1: its frames wait on the clock or the encoder
// anyway, and the helpers' spinning would take cores from the encoder.
void SetParts(int parts);

// Runs job(part, context) for part = 0 .. parts - 1 (parts clamped to 1 .. MaxParts) and returns
// when every part is done. Part 0 runs on the calling thread. A job must not call Run itself.
void Run(int parts, void (*job)(int part, void* context), void* context);

template <class F>
void Run(int parts, F& job) {
  Run(parts, [](int part, void* context) { (*static_cast<F*>(context))(part); }, &job);
}

// Part `part`'s share from .. to - 1 of `count` items split in `parts` (1 .. MaxParts) in order.
// Part 0, on the calling thread, takes 1.4 times a helper's share: a helper starts a little
// later and first fetches the lines the caller wrote last (docs/performance.md, round six).
struct Slice {
  uint32_t from, to;
};
inline Slice Share(uint32_t count, int part, int parts) {
  constexpr uint64_t Caller = 14, Helper = 10;  // weights
  const uint64_t total = Caller + Helper * uint64_t(parts - 1);
  const auto start = [&](int k) {
    return k == 0       ? 0
           : k == parts ? count
                        : uint32_t(count * (Caller + Helper * uint64_t(k - 1)) / total);
  };
  return {start(part), start(part + 1)};
}

// Whether the bytes a .. a + aBytes - 1 and b .. b + bBytes - 1 do not overlap: a pass that
// writes one while it reads the other may then take them in any order, and so be shared out.
inline bool Apart(const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes) {
  return a + aBytes <= b || b + bBytes <= a;
}

}  // namespace workers
