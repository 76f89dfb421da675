// The fast mapped filler's pieces, shared by its portable spans (raster_fast.cpp) and its AVX2
// spans (raster_avx2.cpp): the set-up's divisions by reciprocals, the span kinds, the row walk.
// Each draws the bytes of the plain filler (raster.cpp); the tests hold them to it.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "engine/cpu.h"
#include "engine/raster_setup.h"

namespace engine::raster {

// ceil(2^42 / d) for d = 1 .. 1024 (entry 0 as entry 1: a zero height counts as 1).
inline constexpr std::array<uint64_t, 1025> Magic42 = [] {
  std::array<uint64_t, 1025> m{};
  for (uint64_t d = 1; d <= 1024; ++d) m[d] = ((uint64_t(1) << 42) + d - 1) / d;
  m[0] = m[1];
  return m;
}();

// The set-up's division (m x 2^S) div d as a product and a shift for d <= 1024. With
// N = m x 2^S < 2^32, N x ceil(2^42/d) / 2^42 lies above N / d by less than 2^-10 <= 1/d, so its
// integer part is the quotient.
struct MagicDivide {
  template <int S>
  static uint32_t Div(uint32_t m, uint32_t d) {
    if (d > 1024) [[unlikely]]
      return (m << S) / d;
    return uint32_t((uint64_t(m) * Magic42[d]) >> (42 - S));  // m x ceil(2^42/d) < 2^58
  }
};

// The fast span: a lead-in of count mod 4 pixels, then four pixels per 32-bit store, with four
// independent u, v accumulators.
inline void FastSpan(uint8_t* out, const uint8_t* map, const Span& sp, uint32_t gU, uint32_t gV) {
  uint8_t* p = out + sp.first;
  uint32_t u = sp.u, v = sp.v;
  int32_t n = sp.count;
  for (int32_t k = n & 3; k > 0; --k) {
    *p++ = map[Texel(u, v)];
    u += gU;
    v += gV;
  }
  n >>= 2;
  if (n == 0) return;
  uint32_t u0 = u, u1 = u + gU, u2 = u + 2 * gU, u3 = u + 3 * gU;
  uint32_t v0 = v, v1 = v + gV, v2 = v + 2 * gV, v3 = v + 3 * gV;
  const uint32_t gU4 = 4 * gU, gV4 = 4 * gV;
  for (; n > 0; --n) {
    const uint32_t quad = uint32_t(map[Texel(u0, v0)]) | uint32_t(map[Texel(u1, v1)]) << 8 |
                          uint32_t(map[Texel(u2, v2)]) << 16 |
                          uint32_t(map[Texel(u3, v3)]) << 24;
    std::memcpy(p, &quad, 4);  // four bytes in pixel order (little-endian)
    p += 4;
    u0 += gU4, u1 += gU4, u2 += gU4, u3 += gU4;
    v0 += gV4, v1 += gV4, v2 += gV4, v3 += gV4;
  }
}

// 8.24 u and v of eight pixels in vector lanes.
using Lanes = uint32_t __attribute__((vector_size(32)));
inline constexpr Lanes LaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

// Where the eight pixels of a short span of n = 1..8 pixels go: pixel k to k, those past the
// span to its last pixel. Stored from the eighth down, the last pixel's own value is written last.
constexpr std::array<std::array<uint8_t, 8>, 9> ShortPlace = [] {
  std::array<std::array<uint8_t, 8>, 9> a{};
  for (int n = 1; n <= 8; ++n)
    for (int k = 0; k < 8; ++k) a[size_t(n)][size_t(k)] = uint8_t(k < n ? k : n - 1);
  return a;
}();

// The spans of the fast filler with no vector gathers: up to eight pixels without a loop (eight
// offsets in lanes, eight lookups, eight byte stores), longer ones by FastSpan.
struct PortableSpans {
  static constexpr bool Grouped = false;
  static void Short(uint8_t* __restrict p, const uint8_t* __restrict map, int32_t n, uint32_t u,
                    uint32_t v, const Lanes& laneU, const Lanes& laneV) {
    const Lanes uu = u + laneU, vv = v + laneV;
    const Lanes off = ((vv >> 16) & 0xFF00u) | (uu >> 24);  // 8.24: texel index
    uint32_t o[8];
    std::memcpy(o, &off, sizeof o);
    const uint8_t* at = ShortPlace[size_t(n)].data();
    for (int k = 7; k >= 0; --k) p[at[k]] = map[o[k]];
  }
  // The same for a span of n = 1..4 pixels: four lookups and four stores.
  static void Short4(uint8_t* __restrict p, const uint8_t* __restrict map, int32_t n, uint32_t u,
                     uint32_t v, const Lanes& laneU, const Lanes& laneV) {
    const Lanes uu = u + laneU, vv = v + laneV;
    const Lanes off = ((vv >> 16) & 0xFF00u) | (uu >> 24);
    const uint8_t* at = ShortPlace[size_t(n)].data();
    for (int k = 3; k >= 0; --k) p[at[k]] = map[off[k]];
  }
  static void Long(uint8_t* p, const uint8_t* map, int32_t n, uint32_t u, uint32_t v,
                   uint32_t gU, uint32_t gV) {
    FastSpan(p, map, Span{0, n, u, v}, gU, gV);
  }
};

// For a map that is also the target: every span as FastSpan draws it, the lead-in pixel by
// pixel, then each group's four texels read before its one store.
struct GroupedSpans {
  static constexpr bool Grouped = true;
  static void Short(uint8_t*, const uint8_t*, int32_t, uint32_t, uint32_t, const Lanes&,
                    const Lanes&) {}
  static void Short4(uint8_t*, const uint8_t*, int32_t, uint32_t, uint32_t, const Lanes&,
                     const Lanes&) {}
  static void Long(uint8_t* p, const uint8_t* map, int32_t n, uint32_t u, uint32_t v,
                   uint32_t gU, uint32_t gV) {
    FastSpan(p, map, Span{0, n, u, v}, gU, gV);
  }
};

// The fast filler's rows: the same edge walk as the plain one with the edges held in locals
// (x in 16.16, u and v in 8.24: the shift commutes with the additions modulo 2^32), the rows
// above the band y0 .. y1 - 1 (0 <= y0 < y1 <= 200) passed in one jump, spans of up to 16
// pixels with no pixel loop.
template <class Spans>
inline void WalkMapped(const Setup& s, uint8_t* target, const uint8_t* map, int32_t y0,
                       int32_t y1) {
  const int32_t yT = s.t.y, yM = s.m.y, yB = s.b.y;
  const uint32_t gU = s.gU, gV = s.gV;
  const Lanes laneU = LaneIndex * gU, laneV = LaneIndex * gV;
  const uint32_t eightU = 8 * gU, eightV = 8 * gV;
  // The long edge (e...) and the short edge (f...) with their row steps.
  uint32_t ex = s.longEdge.x, eu = s.longEdge.u << 8, ev = s.longEdge.v << 8;
  const uint32_t esx = s.longEdge.sx, esu = s.longEdge.su << 8, esv = s.longEdge.sv << 8;
  uint32_t hu = s.shortEdge.u, hv = s.shortEdge.v;  // 16.16, for the lower half's slopes
  if (yT == yM) {  // flat top: the short edge's u and v take one step
    hu += s.shortEdge.su;
    hv += s.shortEdge.sv;
  }
  uint32_t fx = s.shortEdge.x, fu = hu << 8, fv = hv << 8;
  uint32_t fsx = s.shortEdge.sx, fsu = s.shortEdge.su << 8, fsv = s.shortEdge.sv << 8;

  auto pass = [&](uint32_t k) {
    ex += esx * k, eu += esu * k, ev += esv * k;
    fx += fsx * k, fu += fsu * k, fv += fsv * k;
  };
  // Rows y .. end - 1, y0 <= y < end <= y1.
  auto rows = [&](int32_t y, int32_t end) {
    uint8_t* row = target + y * 320;
    uint8_t* const rowEnd = target + end * 320;
    do {
      const int32_t a = int32_t(ex) >> 16, b = int32_t(fx) >> 16;  // the integer parts
      const bool longLeft = a < b;
      int32_t left = longLeft ? a : b;
      int32_t right = longLeft ? b : a;
      uint32_t u = longLeft ? eu : fu, v = longLeft ? ev : fv;
      if (left < 1) {
        u += gU * uint32_t(-left);
        v += gV * uint32_t(-left);
        left = 1;
      }
      right = right > 320 ? 320 : right;
      const int32_t n = right - left;  // below 1 also when left >= 321
      if (n >= 1) {
        uint8_t* p = row + (left - 1);
        if (Spans::Grouped) {
          Spans::Long(p, map, n, u, v, gU, gV);
        } else if (n <= 4) {
          Spans::Short4(p, map, n, u, v, laneU, laneV);
        } else if (n <= 8) {
          Spans::Short(p, map, n, u, v, laneU, laneV);
        } else if (n <= 16) {
          Spans::Short(p, map, 8, u, v, laneU, laneV);
          Spans::Short(p + 8, map, n - 8, u + eightU, v + eightV, laneU, laneV);
        } else {
          Spans::Long(p, map, n, u, v, gU, gV);
        }
      }
      ex += esx, eu += esu, ev += esv;
      fx += fsx, fu += fsu, fv += fsv;
      row += 320;
    } while (row != rowEnd);
  };
  // Rows y .. end - 1 of one half within the band, those above it passed in one jump.
  auto half = [&](int32_t y, int32_t end) {
    if (y < y0) {
      const int32_t skip = (end < y0 ? end : y0) - y;
      if (skip > 0) pass(uint32_t(skip));
      y += skip;
    }
    const int32_t stop = end < y1 ? end : y1;
    if (y < stop) rows(y, stop);
  };

  if (yM >= y1) {  // no lower half in the band
    half(yT, y1);
    return;
  }
  half(yT, yM);
  // The short edge of the lower half, u and v from the integer parts of where they stand.
  const uint32_t up = uint32_t(yM - yT);
  hu += s.shortEdge.su * up;
  hv += s.shortEdge.sv * up;
  const uint16_t h = uint16_t(yB - yM);
  fx = uint32_t(s.m.x) << 16;
  fsx = uint32_t(Slope<MagicDivide>(int16_t(s.b.x - s.m.x), h));
  fsu = uint32_t(Slope<MagicDivide>(int16_t(s.b.u - IntPart(hu)), h)) << 8;
  fsv = uint32_t(Slope<MagicDivide>(int16_t(s.b.v - IntPart(hv)), h)) << 8;
  half(yM, (yB >= 199 ? 199 : yB) + 1);
}

// The fast filler for one kind of span: the plain set-up with divisions by reciprocals, then
// WalkMapped, in one function (so the set-up stays in registers).
template <class Spans>
inline void FillFast(const TriangleRecord& r, uint8_t* target, const uint8_t* map, int32_t y0,
                     int32_t y1) {
  WalkMapped<Spans>(MakeSetup<MagicDivide>(r), target, map, y0, y1);
}

// Nothing to draw in rows y0 .. y1 - 1: all three corners left of the screen or right of column
// 318, the top one at row 199 or below, or the bottom one above the screen (yT is the least Y,
// yB the greatest); or no row in the band. One branch for all. The fast fillers below draw only
// what passes this.
// Each test is of all three corners, so each is the sign of an AND of three differences (32-bit,
// no overflow), and all of them the sign of their OR: no branch until the one on the result.
inline bool NothingInRows(const TriangleRecord& r, int32_t y0, int32_t y1) {
  const int32_t x1 = r.X1, x2 = r.X2, x3 = r.X3, ya = r.Y1, yb = r.Y2, yc = r.Y3;
  auto all = [](int32_t a, int32_t b, int32_t c) { return a & b & c; };  // < 0: all below 0
  const int32_t top = std::min(198, y1 - 1);  // nothing when every corner is below this row
  return (all(x1, x2, x3) | all(318 - x1, 318 - x2, 318 - x3) | all(top - ya, top - yb, top - yc) |
          all(ya - y0, yb - y0, yc - y0) | all(ya, yb, yc)) < 0;
}

// The fast filler with the portable spans (raster_fast.cpp): MappedTriangleRows' own where the
// processor has no AVX2, and the tests' everywhere.
void FillFastPortable(const TriangleRecord& r, uint8_t* target, const uint8_t* map, int32_t y0,
                      int32_t y1);
// The fast filler with AVX2 long spans (raster_avx2.cpp); only called where HaveAvx2().
ENGINE_AVX2_TARGET void FillFastAvx2(const TriangleRecord& r, uint8_t* target, const uint8_t* map,
                                     int32_t y0, int32_t y1);
// The fast filler with the rows of up to 16 at a time in AVX-512 lanes (raster_avx512.cpp), for a
// map apart from the target (it draws a block's rows by the length of their spans, not in
// order); only called where HaveAvx512().
ENGINE_AVX512_TARGET void FillFastAvx512(const TriangleRecord& r, uint8_t* target,
                                         const uint8_t* map, int32_t y0, int32_t y1);
// FillFastAvx512 for n faces, face k as FillFastAvx512(r[k], targets[k], maps[k], 0, 200) when
// NothingInRows lets it through, in order: the set-up of 16 at a time in lanes, then each one's
// rows. No map may be its target; only called where HaveAvx512().
ENGINE_AVX512_TARGET void FillFastAvx512Batch(const TriangleRecord* r, uint8_t* const* targets,
                                              const uint8_t* const* maps, uint32_t n);

}  // namespace engine::raster
