// Lines and the two triangle fillers. Edges step in 16.16, spans in 8.24; every span is drawn
// one pixel left of its edge positions, so column 319 is never written by the mapped filler.
#include "engine/raster.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/cpu.h"
#include "engine/engine_state.h"
#include "platform/memory.h"

TriangleRecord CurTriangle;

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, Seg target) {
  uint8_t* out = platform::SegPtr(target);
  const int32_t dx = int32_t(x2) - x1, dy = int32_t(y2) - y1;
  const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const int32_t adx = std::abs(dx), ady = std::abs(dy);
  // Straight step along the longer axis (y when both are equal), diagonal step (sx, sy).
  const bool alongX = adx > ady;
  const int32_t stX = alongX ? sx : 0, stY = alongX ? 0 : sy;
  const int32_t L = alongX ? adx : ady, S = alongX ? ady : adx;
  int32_t e = L / 2;
  int32_t x = x1, y = y1;
  for (int32_t n = 0; n <= L; ++n) {
    // Clipped pixel by pixel: the line is not shortened in advance.
    if (x >= 0 && x < 320 && y >= 0 && y < 200) out[y * 320 + x] = colour;
    e += S;
    if (e >= L) {
      e -= L;
      x += sx;
      y += sy;
    } else {
      x += stX;
      y += stY;
    }
  }
}

namespace {

struct Corner {
  int16_t x, y, u, v;
};

// The integer part of a 16.16 value: its upper 16 bits, signed (the floor).
inline int32_t IntPart(uint32_t v) { return int16_t(uint16_t(v >> 16)); }

// ceil(2^42 / d) for d = 1 .. 1024 (entry 0 as entry 1: a zero height counts as 1).
constexpr std::array<uint64_t, 1025> Magic42 = [] {
  std::array<uint64_t, 1025> m{};
  for (uint64_t d = 1; d <= 1024; ++d) m[d] = ((uint64_t(1) << 42) + d - 1) / d;
  m[0] = m[1];
  return m;
}();

// The divisions of the set-up, (m x 2^S) div d: the exact one (the plain filler's) and the fast
// filler's, a product and a shift for d <= 1024. With N = m x 2^S < 2^32, N x ceil(2^42/d) / 2^42
// lies above N / d by less than 2^-10 <= 1/d, so its integer part is the quotient.
struct ExactDivide {
  template <int S>
  static uint32_t Div(uint32_t m, uint32_t d) {
    return (m << S) / d;
  }
};
struct MagicDivide {
  template <int S>
  static uint32_t Div(uint32_t m, uint32_t d) {
    if (d > 1024) [[unlikely]]
      return (m << S) / d;
    return uint32_t((uint64_t(m) * Magic42[d]) >> (42 - S));  // m x ceil(2^42/d) < 2^58
  }
};

// 16.16 edge slope: sign(d) x ((|d| x 65536) div h), h = 1 when 0; truncated toward zero.
template <class D>
int32_t Slope(int16_t d, uint16_t h) {
  const uint32_t hh = uint32_t(h) | uint32_t(h == 0);  // 1 when 0
  const uint32_t mag = D::template Div<16>(uint32_t(std::abs(int32_t(d))), hh);
  const uint32_t sign = uint32_t(int32_t(d) >> 31);  // all ones when d < 0
  return int32_t((mag ^ sign) - sign);
}

// 8.24 span gradient: sign(d) x (((|d| mod 256) x 2^24) div w).
template <class D>
uint32_t Gradient(int16_t d, uint32_t w) {
  const uint32_t mag = D::template Div<24>(uint32_t(std::abs(int32_t(d))) & 255u, w);
  const uint32_t sign = uint32_t(int32_t(d) >> 31);
  return (mag ^ sign) - sign;
}

// One edge: x, u, v in 16.16 and their slopes per row (all modulo 2^32).
struct Edge {
  uint32_t x, u, v;
  uint32_t sx, su, sv;
  void Step() {
    x += sx;
    u += su;
    v += sv;
  }
  void Steps(uint32_t k) {
    x += sx * k;
    u += su * k;
    v += sv * k;
  }
};

// Everything the fillers set up per triangle: ordered corners, both edges, span gradients.
struct Setup {
  Corner t, m, b;
  Edge shortEdge, longEdge;
  uint32_t gU, gV;  // 8.24 per pixel
};

template <class D>
Edge StartEdge(const Corner& from, const Corner& to) {
  const uint16_t h = uint16_t(to.y - from.y);
  Edge e;
  e.x = uint32_t(from.x) << 16;  // fraction 0
  e.u = uint32_t(from.u) << 16;
  e.v = uint32_t(from.v) << 16;
  e.sx = uint32_t(Slope<D>(int16_t(to.x - from.x), h));
  e.su = uint32_t(Slope<D>(int16_t(to.u - from.u), h));
  e.sv = uint32_t(Slope<D>(int16_t(to.v - from.v), h));
  return e;
}

// Corner order (top: first strictly smaller Y; bottom: last greater or equal) and the set-up.
template <class D = ExactDivide>
Setup MakeSetup(const TriangleRecord& r) {
  const Corner c[3] = {{r.X1, r.Y1, r.U1, r.V1}, {r.X2, r.Y2, r.U2, r.V2},
                       {r.X3, r.Y3, r.U3, r.V3}};
  int top = 0, bottom = 0;
  if (c[1].y < c[top].y) top = 1;
  if (c[2].y < c[top].y) top = 2;
  if (c[1].y >= c[bottom].y) bottom = 1;
  if (c[2].y >= c[bottom].y) bottom = 2;
  Setup s;
  s.t = c[top];
  s.m = c[3 - top - bottom];
  s.b = c[bottom];
  s.shortEdge = StartEdge<D>(s.t, s.m);
  s.longEdge = StartEdge<D>(s.t, s.b);
  // The long edge at the middle row: bits 16..31 of slope x rows, signed 16-bit.
  const uint32_t rows = uint32_t(uint16_t(s.m.y - s.t.y));
  const int16_t xL = int16_t(s.t.x + int16_t(uint16_t((s.longEdge.sx * rows) >> 16)));
  const int16_t uL = int16_t(s.t.u + int16_t(uint16_t((s.longEdge.su * rows) >> 16)));
  const int16_t vL = int16_t(s.t.v + int16_t(uint16_t((s.longEdge.sv * rows) >> 16)));
  uint32_t w = uint32_t(std::abs(int32_t(s.m.x) - xL));
  if (w == 0) w = 1;
  // Middle corner minus the long edge's point, negated (16-bit) when the corner lies left of it.
  const int32_t flip = -int32_t(s.m.x < xL);  // all ones when negated
  const int16_t du = int16_t(((s.m.u - uL) ^ flip) - flip);
  const int16_t dv = int16_t(((s.m.v - vL) ^ flip) - flip);
  s.gU = Gradient<D>(du, w);
  s.gV = Gradient<D>(dv, w);
  return s;
}

// The short edge of the lower half: from the middle corner to the bottom, u and v from the
// integer parts of where they stand; their values themselves carry on.
void RestartShortEdge(Setup& s) {
  Edge& e = s.shortEdge;
  const uint16_t h = uint16_t(s.b.y - s.m.y);
  e.x = uint32_t(s.m.x) << 16;
  e.sx = uint32_t(Slope<ExactDivide>(int16_t(s.b.x - s.m.x), h));
  e.su = uint32_t(Slope<ExactDivide>(int16_t(s.b.u - IntPart(e.u)), h));
  e.sv = uint32_t(Slope<ExactDivide>(int16_t(s.b.v - IntPart(e.v)), h));
}

// A row's span: left and right pixel bounds after clipping, and u, v (8.24) at the first pixel.
struct Span {
  int32_t first, count;  // pixels first .. first + count - 1
  uint32_t u, v;
};

// Returns false when the row draws nothing. `whole` = the span starts from the integer parts of
// the edge's u and v (the displaced filler's upper half).
bool MakeSpan(const Setup& s, bool whole, Span& out) {
  const int32_t a = IntPart(s.longEdge.x), b = IntPart(s.shortEdge.x);
  const Edge& leftEdge = a < b ? s.longEdge : s.shortEdge;
  int32_t left = a < b ? a : b;
  int32_t right = a < b ? b : a;
  uint32_t u = leftEdge.u << 8, v = leftEdge.v << 8;  // 16.16 -> 8.24
  if (whole) {
    u = uint32_t(IntPart(leftEdge.u)) << 24;
    v = uint32_t(IntPart(leftEdge.v)) << 24;
  }
  if (left < 1) {
    u += s.gU * uint32_t(-left);
    v += s.gV * uint32_t(-left);
    left = 1;
  }
  if (left >= 321) return false;
  if (right >= 321) right = 320;
  if (right - left < 1) return false;
  out = {left - 1, right - left, u, v};
  return true;
}

// 8.24: the texel index is the top byte of v (row) and of u (column).
inline uint16_t Texel(uint32_t u, uint32_t v) { return uint16_t(((v >> 24) << 8) | (u >> 24)); }

// All three corners left of the screen or right of rightLimit (the corners in any order).
bool AllLeftOrRight(const TriangleRecord& r, int16_t rightLimit) {
  const int16_t xLeast = std::min(std::min(r.X1, r.X2), r.X3);
  const int16_t xMost = std::max(std::max(r.X1, r.X2), r.X3);
  return (xMost < 0) | (xLeast > rightLimit);
}

// The plain fillers, one texel read at a time. The mapped one stores a span's lead-in pixel by
// pixel and the rest four at a time; the displaced one writes every pixel on its own, reads two
// screen-sized buffers at the pixel's own offset (63 = no displacement) and draws every second
// pixel of its upper half.
void FillPlain(const TriangleRecord& r, bool displaced) {
  if (AllLeftOrRight(r, displaced ? 319 : 318)) return;
  Setup s = MakeSetup(r);
  const int32_t yT = s.t.y, yM = s.m.y, yB = s.b.y;
  if (displaced ? yT > 199 : yT >= 199) return;
  if (yB < 0) return;
  uint8_t* target = platform::SegPtr(r.TargetSeg);
  const uint8_t* map = platform::SegPtr(r.MapSeg);
  const uint8_t* du = platform::SegPtr(AltMapSeg1);
  const uint8_t* dv = platform::SegPtr(AltMapSeg2);

  auto drawRow = [&](uint16_t row, bool upper) {
    Span sp;
    if (!MakeSpan(s, displaced && upper, sp)) return;
    uint32_t u = sp.u, v = sp.v;
    if (displaced) {  // every pixel on its own
      const int32_t stride = upper ? 2 : 1;
      for (int32_t x = sp.first; x < sp.first + sp.count; x += stride) {
        const uint16_t p = uint16_t(row + x);
        const uint8_t uu = uint8_t((u >> 24) + du[p] - 63);
        const uint8_t vv = uint8_t((v >> 24) + dv[p] - 63);
        target[p] = map[uint16_t(vv << 8 | uu)];
        u += s.gU;
        v += s.gV;
      }
      return;
    }
    // The first count mod 4 pixels one by one, then groups of four, each group's four texels
    // read before its four bytes go out together (this matters when the map is the target).
    int32_t x = sp.first;
    const int32_t lead = sp.first + (sp.count & 3), end = sp.first + sp.count;
    for (; x < lead; ++x) {
      target[uint16_t(row + x)] = map[Texel(u, v)];
      u += s.gU;
      v += s.gV;
    }
    for (; x < end; x += 4) {
      uint8_t group[4];
      for (uint8_t& g : group) {
        g = map[Texel(u, v)];
        u += s.gU;
        v += s.gV;
      }
      for (int k = 0; k < 4; ++k) target[uint16_t(row + x + k)] = group[k];
    }
  };

  const int32_t yMc = yM >= 200 ? 200 : yM;
  uint16_t row = uint16_t(yT * 320);
  int32_t y = yT;
  if (yT == yM) {  // flat top: no upper rows, the short edge's u and v take one step
    s.shortEdge.u += s.shortEdge.su;
    s.shortEdge.v += s.shortEdge.sv;
  }
  for (; y < yMc; ++y) {
    if (y >= 0) drawRow(row, true);
    s.longEdge.Step();
    s.shortEdge.Step();
    row = uint16_t(row + 320);
  }
  if (yMc == 200) return;
  RestartShortEdge(s);
  const int32_t yBc = yB >= 199 ? 199 : yB;
  for (; y <= yBc; ++y) {
    if (y >= 0) drawRow(row, false);
    s.longEdge.Step();
    s.shortEdge.Step();
    row = uint16_t(row + 320);
  }
}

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

#if defined(__x86_64__) && defined(__GNUC__)
#define ENGINE_HAVE_AVX2_SPAN 1
// Eight pixels per step: the texel offsets of eight lanes at once, eight dword loads gathered
// from four-byte-aligned offsets (so no load reaches past the 64 KiB map) and shifted down to
// the texel's byte, then packed to eight bytes in pixel order.
__attribute__((target("avx2"))) void SpanAvx2(uint8_t* out, const uint8_t* map, const Span& sp,
                                               uint32_t gU, uint32_t gV) {
  uint8_t* p = out + sp.first;
  int32_t n = sp.count;
  uint32_t u = sp.u, v = sp.v;
  if (n >= 8) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vu = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u)),
                                  _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(gU))));
    __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(int32_t(v)),
                                  _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(gV))));
    const __m256i stepU = _mm256_set1_epi32(int32_t(8 * gU));
    const __m256i stepV = _mm256_set1_epi32(int32_t(8 * gV));
    const __m256i rowMask = _mm256_set1_epi32(0xFF00);
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i pack = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1);
    for (; n >= 8; n -= 8) {
      // 8.24: row from the top byte of v, column from the top byte of u.
      const __m256i off = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(vv, 16), rowMask),
                                          _mm256_srli_epi32(vu, 24));
      const __m256i aligned = _mm256_andnot_si256(three, off);
      const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(off, three), 3);
      __m256i texels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(map), aligned, 1);
      texels = _mm256_shuffle_epi8(_mm256_srlv_epi32(texels, shift), pack);
      const uint32_t lo = uint32_t(_mm256_extract_epi32(texels, 0));
      const uint32_t hi = uint32_t(_mm256_extract_epi32(texels, 4));
      std::memcpy(p, &lo, 4);
      std::memcpy(p + 4, &hi, 4);
      p += 8;
      vu = _mm256_add_epi32(vu, stepU);
      vv = _mm256_add_epi32(vv, stepV);
    }
    u = uint32_t(_mm256_extract_epi32(vu, 0));
    v = uint32_t(_mm256_extract_epi32(vv, 0));
  }
  for (; n > 0; --n) {
    *p++ = map[Texel(u, v)];
    u += gU;
    v += gV;
  }
}

#endif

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

#ifdef ENGINE_HAVE_AVX2_SPAN
// The same with AVX2 code: lanes in one register; long spans by SpanAvx2. (A gather for the
// short spans measured slower than the eight lookups.)
struct Avx2Spans : PortableSpans {
  __attribute__((target("avx2"))) static void Long(uint8_t* p, const uint8_t* map, int32_t n,
                                                   uint32_t u, uint32_t v, uint32_t gU,
                                                   uint32_t gV) {
    SpanAvx2(p, map, Span{0, n, u, v}, gU, gV);
  }
};
#endif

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

// Out of line, so the dispatch in MappedTriangle stays small.
__attribute__((noinline)) void FillFastGrouped(const TriangleRecord& r, uint8_t* target,
                                               const uint8_t* map, int32_t y0, int32_t y1) {
  FillFast<GroupedSpans>(r, target, map, y0, y1);
}
__attribute__((noinline)) void FillFastPortable(const TriangleRecord& r, uint8_t* target,
                                               const uint8_t* map, int32_t y0, int32_t y1) {
  FillFast<PortableSpans>(r, target, map, y0, y1);
}

#ifdef ENGINE_HAVE_AVX2_SPAN
__attribute__((target("avx2"), flatten)) void FillFastAvx2(const TriangleRecord& r,
                                                             uint8_t* target, const uint8_t* map,
                                                             int32_t y0, int32_t y1) {
  FillFast<Avx2Spans>(r, target, map, y0, y1);
}
#endif

}  // namespace

void MappedTriangleReference(const TriangleRecord& t) { FillPlain(t, false); }

void DisplacedTriangle() { FillPlain(CurTriangle, true); }

void MappedTriangleRows(const TriangleRecord& r, uint8_t* target, const uint8_t* map,
                        int32_t y0, int32_t y1) {
  // Nothing to draw: all three corners left of the screen or right of column 318, the top one
  // at row 199 or below, or the bottom one above the screen (yT is the least Y, yB the
  // greatest); or no row in the band. One branch for all.
  const int16_t yTop = std::min(std::min(r.Y1, r.Y2), r.Y3);
  const int16_t yBottom = std::max(std::max(r.Y1, r.Y2), r.Y3);
  if (AllLeftOrRight(r, 318) | (yTop >= 199) | (yBottom < 0) | (yTop >= y1) | (yBottom < y0))
    return;
  if (map == target) {
    FillFastGrouped(r, target, map, y0, y1);
    return;
  }
#ifdef ENGINE_HAVE_AVX2_SPAN
  if (engine::HaveAvx2()) {
    FillFastAvx2(r, target, map, y0, y1);
    return;
  }
#endif
  FillFastPortable(r, target, map, y0, y1);
}

void MappedTriangle() {
  const TriangleRecord& r = CurTriangle;
  MappedTriangleRows(r, platform::SegPtr(r.TargetSeg), platform::SegPtr(r.MapSeg), 0, 200);
}
