// The embossed logo's pass made fast: the same bytes as EmbossPassReference (embossed_logo.cpp),
// the light offsets worked out a run at a time, the runs shared out among the cores.
#include <algorithm>

#include "scenes/embossed_logo.h"
#include "workers/workers.h"

void EmbossPass(const uint8_t* relief, const uint8_t* light, uint8_t* map, uint16_t l) {
  // The map written over the relief or the light: only the plain order gives the same bytes.
  const auto apart = [map](const uint8_t* p) { return workers::Apart(p, 65536, map, 65536); };
  if (!apart(relief) || !apart(light)) return EmbossPassReference(relief, light, map, l);
  // Offsets 257..65278 have all four neighbours without a wrap: their light offsets are worked
  // out a run at a time (16-bit lanes), then looked up. Each offset is written once from the
  // untouched relief and light, so the runs are shared out among the cores. The rest go the
  // plain way.
  constexpr int Run = 256, Runs = (65279 - 257 + Run - 1) / Run;
  const int parts = workers::Parts();
  auto runs = [&](int part) {
    uint16_t at[Run];
    const auto share = workers::Share(Runs, part, parts);
    for (int k = int(share.from); k < int(share.to); ++k) {
      const int first = 257 + k * Run;
      const int n = std::min(Run, 65279 - first);
      const uint8_t* r = relief + first;
      for (int i = 0; i < n; ++i) {
        const uint8_t gx = uint8_t(r[i + 1] - r[i - 1]);
        const uint8_t gy = uint8_t(r[i + 256] - r[i - 256]);
        at[i] = uint16_t((gy << 8) + gx + l + first + i);
      }
      uint8_t* m = map + first;
      for (int i = 0; i < n; ++i) m[i] = light[at[i]];
    }
  };
  workers::Run(parts, runs);
  for (uint32_t d : {1u, 65279u}) {
    for (uint32_t e = d; e < d + 257; ++e) {
      const auto o = uint16_t(e);
      const uint8_t gx = uint8_t(relief[uint16_t(o + 1)] - relief[uint16_t(o - 1)]);
      const uint8_t gy = uint8_t(relief[uint16_t(o + 256)] - relief[uint16_t(o - 256)]);
      map[o] = light[uint16_t((gy << 8) + gx + l + o)];
    }
  }
}
