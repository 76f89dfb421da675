// The height field's passes made fast: the same bytes as MakeWaveTableReference and
// RenderHeightFieldReference (height_field.cpp), the wave tables kept, the offsets worked out a
// run at a time and shared out among the cores where the picture lies apart from its sources.
#include <cstring>

#include "real/numeric.h"
#include "scenes/height_field.h"
#include "workers/workers.h"

using real::Pi;

void MakeWaveTable(uint8_t p, uint8_t q, uint8_t (&wave)[256]) {
  // p + i / 2 + q is exact in extended precision, so the table depends on p + q alone: each of
  // the 511 sums is worked out once and kept. The terms that depend on i alone are worked out
  // once for all sums, by the same expressions in the same order, so they are the same values.
  struct Terms {
    real::Extended lead[256];  // the three magnitudes taken away
    real::Extended bend[256];  // what the last sine's argument bends by
  };
  static const Terms terms = [] {
    using real::Cos, real::Fabs, real::Sin;
    Terms t;
    for (int i = 0; i < 256; ++i) {
      t.lead[i] =
          -Fabs(10 * Cos(i * Pi / 32) + 3) - Fabs(8 * Sin(i * Pi / 16)) - Fabs(2 * Sin(i * Pi / 8));
      t.bend[i] = 20 * Cos(i * Pi / 54);
    }
    return t;
  }();
  struct Cache {
    bool known[511] = {};
    uint8_t table[511][256];
  };
  static Cache cache;
  const int sum = p + q;
  if (!cache.known[sum]) {
    for (int i = 0; i < 256; ++i) {
      const real::Extended w =
          terms.lead[i] +
          5 * real::Sin((p + i / real::Extended(2) + q + terms.bend[i]) * Pi / 9);
      cache.table[sum][i] = uint8_t(real::Round32(w));
    }
    cache.known[sum] = true;
  }
  std::memcpy(wave, cache.table[sum], 256);
}

void RenderHeightField(const uint8_t* heights, const uint8_t* shades, const uint8_t* lookup,
                       uint8_t* target, const uint8_t (&wave)[256], uint8_t k, uint8_t r,
                       uint16_t jitter) {
  // The wave term of each height, k and r added once (8-bit sums).
  uint8_t lift[256];
  for (int h = 0; h < 256; ++h) lift[h] = uint8_t(wave[uint8_t(h + k)] + r);
  // Target offsets hi down to lo, in runs over which the source falls one by one with the
  // target: a run ends at offset lo or at source offset 0 (the next source wraps).
  auto offsets = [&](int32_t hi, int32_t lo) {
    for (int32_t d = hi; d >= lo;) {
      const int32_t o = HeightSource(uint16_t(d), jitter);
      const int32_t run = (o < d - lo ? o : d - lo) + 1;
      const uint8_t* hp = heights + o;
      const uint8_t* sp = shades + o;
      uint8_t* tp = target + d;
      for (int32_t i = 0; i > -run; --i) {
        const uint8_t h = hp[i];
        tp[i] = lookup[uint8_t(sp[i] + lift[h]) * 256 + h];
      }
      d -= run;
    }
  };
  // A target written over a source: the same offsets in the same order.
  const auto apart = [target](const uint8_t* p) {
    return workers::Apart(p, 65536, target, 64000);
  };
  if (!apart(heights) || !apart(shades) || !apart(lookup)) return offsets(63999, 1);
  // Apart from them, each offset is written once from the untouched sources: shared out.
  const int parts = workers::Parts();
  auto share = [&](int part) {  // offsets 1 .. 63999
    const auto s = workers::Share(63999, part, parts);
    offsets(int32_t(s.to), int32_t(s.from) + 1);
  };
  workers::Run(parts, share);
}
