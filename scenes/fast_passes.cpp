// The scenes' per-frame passes made fast: the same bytes as their plain twins in the scenes' own
// files (EmbossPassReference, MakeWaveTableReference, RenderHeightFieldReference,
// ZoomBackgroundReference, ShuffledCopyPassReference), worked out a run or a row at a time, shared
// out among the cores where the picture lies apart from its sources, with AVX2 rows
// (avx2_kernels.cpp) where the processor has them.
#include <algorithm>
#include <cstring>

#include "engine/cpu.h"
#include "engine/numeric.h"
#include "platform/memory.h"
#include "workers/workers.h"
#include "scenes/avx2_kernels.h"
#include "scenes/balls_zoom.h"
#include "scenes/embossed_logo.h"
#include "scenes/height_field.h"
#include "scenes/shuffle.h"

using engine::Pi;

// ---- Embossed logo ----

void EmbossPass(const uint8_t* relief, const uint8_t* light, uint8_t* map, uint16_t l) {
  // The map written over the relief or the light: only the plain order gives the same bytes.
  const auto apart = [map](const uint8_t* p) { return platform::Apart(p, 65536, map, 65536); };
  if (!apart(relief) || !apart(light)) return EmbossPassReference(relief, light, map, l);
  // Offsets 257..65278 have all four neighbours without a wrap: their light offsets are worked
  // out a run at a time (16-bit lanes), then looked up. Each offset is written once from the
  // untouched relief and light, so the runs are shared out among the cores. The rest go the
  // plain way.
  constexpr int Run = 256, Runs = (65279 - 257 + Run - 1) / Run;
  const int parts = platform::workers::Parts();
  auto runs = [&](int part) {
    uint16_t at[Run];
    const auto share = platform::workers::Share(Runs, part, parts);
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
  platform::workers::Run(parts, runs);
  for (uint32_t d : {1u, 65279u}) {
    for (uint32_t e = d; e < d + 257; ++e) {
      const auto o = uint16_t(e);
      const uint8_t gx = uint8_t(relief[uint16_t(o + 1)] - relief[uint16_t(o - 1)]);
      const uint8_t gy = uint8_t(relief[uint16_t(o + 256)] - relief[uint16_t(o - 256)]);
      map[o] = light[uint16_t((gy << 8) + gx + l + o)];
    }
  }
}

// ---- Height field ----

void MakeWaveTable(uint8_t p, uint8_t q, uint8_t (&wave)[256]) {
  // p + i / 2 + q is exact in extended precision, so the table depends on p + q alone: each of
  // the 511 sums is worked out once and kept. The terms that depend on i alone are worked out
  // once for all sums, by the same expressions in the same order, so they are the same values.
  struct Terms {
    engine::Extended lead[256];  // the three magnitudes taken away
    engine::Extended bend[256];  // what the last sine's argument bends by
  };
  static const Terms terms = [] {
    using engine::Cos, engine::Fabs, engine::Sin;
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
      const engine::Extended w =
          terms.lead[i] +
          5 * engine::Sin((p + i / engine::Extended(2) + q + terms.bend[i]) * Pi / 9);
      cache.table[sum][i] = uint8_t(engine::Round32(w));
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
    return platform::Apart(p, 65536, target, 64000);
  };
  if (!apart(heights) || !apart(shades) || !apart(lookup)) return offsets(63999, 1);
  // Apart from them, each offset is written once from the untouched sources: shared out.
  const int parts = platform::workers::Parts();
  auto share = [&](int part) {  // offsets 1 .. 63999
    const auto s = platform::workers::Share(63999, part, parts);
    offsets(int32_t(s.to), int32_t(s.from) + 1);
  };
  platform::workers::Run(parts, share);
}

// ---- Balls zoom ----

namespace {

// One row of the zoom: pixel x reads map[rowPart - column[x]] (16-bit offsets).
void ZoomRow(uint8_t* o, const uint8_t* map, uint16_t rowPart, const uint16_t* column) {
  for (int x = 0; x < 320; ++x) o[x] = map[uint16_t(rowPart - column[x])];
}

}  // namespace

void ZoomBackground(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src, Seg dst) {
  const uint8_t* map = platform::SegPtr(src);
  uint8_t* out = platform::SegPtr(dst);
  // The column term depends on x alone: worked out once, then each row is one lookup a pixel.
  uint16_t column[320];
  for (int x = 0; x < 320; ++x)
    column[x] = uint16_t(uint16_t((((320 - x - 159) * zoom) >> 8) & 255) + columnBase);
  // A row reads the map row v alone: a row with the v of the row above is a copy of it (under a
  // zoom below 256 most rows are), unless the picture is written over the map.
  const bool apart = platform::Apart(out, 64000, map, 65536);
  const bool avx2 = engine::HaveAvx2();
  // Rows y0 .. y1 - 1.
  auto rows = [&](int y0, int y1) {
    int lastV = -1;
    for (int y = y0; y < y1; ++y) {
      const int r = 200 - y;
      const uint16_t v = uint16_t(((((r - 99) * zoom) >> 8) + rowBase) & 255);
      if (apart && v == lastV) {
        std::memcpy(out + y * 320, out + (y - 1) * 320, 320);
        continue;
      }
      lastV = v;
      const uint16_t rowPart = uint16_t(200 + 320 - 256 * v);
      if constexpr (engine::Avx2Build) {
        if (avx2) {
          ZoomRowAvx2(out + y * 320, map, rowPart, column);
          continue;
        }
      }
      ZoomRow(out + y * 320, map, rowPart, column);
    }
  };
  if (!apart) return rows(0, 200);  // the plain order
  // Apart from the map, each row is written once from it: the rows are shared out.
  const int parts = platform::workers::Parts();
  auto share = [&](int part) {
    const auto s = platform::workers::Share(200, part, parts);
    rows(int(s.from), int(s.to));
  };
  platform::workers::Run(parts, share);
}

// ---- Shuffled copy ----

void ShuffledCopyPass(const uint8_t* in, uint8_t* out) {
  if constexpr (engine::Avx2Build) {
    // Whether the column table repeats every four columns, four bytes on: then a row reads four
    // runs of the source, one for each column mod 4, each at its own start.
    auto columnsRepeatByFour = [] {
      for (int i = 1; i + 4 <= 320; ++i)
        if (uint16_t(ColumnSource[i] + 4) != ColumnSource[i + 4]) return false;
      return true;
    };
    // A source that overlaps the screen: only the plain order gives the same bytes.
    const bool apart = platform::Apart(in, 64000, out, 64000);
    if (apart && engine::HaveAvx2() && columnsRepeatByFour()) {
      // Each row is written once from the untouched source: the rows are shared out.
      const int parts = platform::workers::Parts();
      auto rows = [&](int part) {
        const auto s = platform::workers::Share(200, part, parts);
        ShuffleRowsAvx2(in, out, int(s.from), int(s.to));
      };
      platform::workers::Run(parts, rows);
      return;
    }
  }
  ShuffledCopyPassReference(in, out);
}
