// The fast mapped filler with its rows in AVX-512 lanes: the span bounds of up to 16 rows worked
// out at once (both edges, the left/right choice, the clips), then only the rows that draw
// something walked; every span's texels looked up one by one and packed, then written 16 bytes
// at a time, the last ones under the mask of the span's length (no byte stores, no branch on it
// within a group of 16).
#include "engine/cpu.h"

#if ENGINE_AVX2
#include <immintrin.h>

#include <cstddef>

#include "engine/raster_fast.h"

namespace engine::raster {
namespace {

// What the lanes hand the row loop, one entry a row of the block.
struct RowBlock {
  alignas(64) int32_t count[16];   // pixels of the span (rows that draw nothing are masked out)
  alignas(64) int32_t offset[16];  // its first pixel in the target
  alignas(64) uint32_t u[16];      // 8.24 at the first pixel
  alignas(64) uint32_t v[16];
  alignas(64) uint32_t texel[4][16];  // texel offsets of its first four pixels
};

// One edge as lanes of rows y: value = base + y x slope (modulo 2^32, as the steps add up).
struct EdgeLine {
  uint32_t x, u, v;     // at row 0
  uint32_t sx, su, sv;  // per row
};

ENGINE_AVX512_TARGET inline EdgeLine LineThrough(uint32_t x, uint32_t u, uint32_t v, uint32_t sx,
                                                 uint32_t su, uint32_t sv, int32_t y) {
  const uint32_t k = uint32_t(y);
  return {x - sx * k, u - su * k, v - sv * k, sx, su, sv};
}

// 16 lanes as GCC's vector type, for the shifts and bounds (their intrinsics trip GCC 12's
// uninitialised-value warning).
using I16 = int32_t __attribute__((vector_size(64)));
using U16 = uint32_t __attribute__((vector_size(64)));

// base + y x slope in the lanes of rows y.
ENGINE_AVX512_TARGET inline __m512i At(__m512i y, uint32_t base, uint32_t slope) {
  return _mm512_add_epi32(_mm512_set1_epi32(int32_t(base)),
                          _mm512_mullo_epi32(y, _mm512_set1_epi32(int32_t(slope))));
}

// The same with the lower half's base and slope in the lanes of `low`.
ENGINE_AVX512_TARGET inline __m512i At(__m512i y, __mmask16 low, uint32_t base, uint32_t slope,
                                       uint32_t lowBase, uint32_t lowSlope) {
  const __m512i b = _mm512_mask_blend_epi32(low, _mm512_set1_epi32(int32_t(base)),
                                            _mm512_set1_epi32(int32_t(lowBase)));
  const __m512i s = _mm512_mask_blend_epi32(low, _mm512_set1_epi32(int32_t(slope)),
                                            _mm512_set1_epi32(int32_t(lowSlope)));
  return _mm512_add_epi32(b, _mm512_mullo_epi32(y, s));
}

// The rows of a block that draw something, by the length of their spans (bit k for row k).
struct RowKinds {
  uint32_t upTo4, upTo16, longer;
};

// The spans of rows y .. y + 15 (lanes past `rows` left out): the plain row walk's bounds,
// u and v of every row at once, and which rows draw how much.
ENGINE_AVX512_TARGET inline RowKinds SpanLanes(const EdgeLine& e, const EdgeLine& upper,
                                               const EdgeLine& lower, int32_t yM, int32_t y,
                                               int32_t rows, uint32_t gU, uint32_t gV,
                                               RowBlock& out) {
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i yv = _mm512_add_epi32(_mm512_set1_epi32(y), lane);
  const __mmask16 inRows = __mmask16(rows >= 16 ? 0xFFFFu : (1u << rows) - 1);
  const __mmask16 low = _mm512_cmpge_epi32_mask(yv, _mm512_set1_epi32(yM));  // lower half
  const __m512i ex = At(yv, e.x, e.sx), eu = At(yv, e.u, e.su), ev = At(yv, e.v, e.sv);
  const __m512i fx = At(yv, low, upper.x, upper.sx, lower.x, lower.sx);
  const __m512i fu = At(yv, low, upper.u, upper.su, lower.u, lower.su);
  const __m512i fv = At(yv, low, upper.v, upper.sv, lower.v, lower.sv);
  // 16.16: the integer parts, signed.
  const I16 a = I16(ex) >> 16, b = I16(fx) >> 16;
  const __mmask16 longLeft = _mm512_cmplt_epi32_mask(__m512i(a), __m512i(b));
  I16 left = a < b ? a : b;
  I16 right = a < b ? b : a;
  right = right > 320 ? 320 : right;
  U16 u = U16(_mm512_mask_blend_epi32(longLeft, fu, eu));
  U16 v = U16(_mm512_mask_blend_epi32(longLeft, fv, ev));
  // Left of column 1: u and v step to it by -left pixels, the span starts at 1.
  const U16 skip = U16(left < 0 ? -left : 0);
  u += gU * skip;
  v += gV * skip;
  left = left < 1 ? 1 : left;
  const I16 count = right - left;  // below 1 also when left >= 321
  const __mmask16 draws =
      _mm512_mask_cmpgt_epi32_mask(inRows, __m512i(count), _mm512_setzero_si512());
  const I16 offset = I16(yv) * 320 + (left - 1);
  _mm512_store_si512(out.count, __m512i(count));
  _mm512_store_si512(out.offset, __m512i(offset));
  _mm512_store_si512(out.u, __m512i(u));
  _mm512_store_si512(out.v, __m512i(v));
  for (int k = 0; k < 4; ++k) {
    // 8.24: the texel index is the top byte of v (row) and of u (column).
    _mm512_store_si512(out.texel[k], __m512i(((v >> 16) & 0xFF00u) | (u >> 24)));
    u += gU;
    v += gV;
  }
  const uint32_t upTo4 = _mm512_cmplt_epi32_mask(__m512i(count), _mm512_set1_epi32(5));
  const uint32_t upTo16 = _mm512_cmplt_epi32_mask(__m512i(count), _mm512_set1_epi32(17));
  return {draws & upTo4, draws & upTo16 & ~upTo4, draws & ~upTo16};
}

inline constexpr U16 LaneIndex16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A span of n = 1..4 pixels: the lanes' four texels packed into one word, stored under the mask
// of its n bytes.
ENGINE_AVX512_TARGET inline void ShortSpan4(uint8_t* p, const uint8_t* map, const RowBlock& b,
                                            int i, int32_t n) {
  const uint32_t word = uint32_t(map[b.texel[0][i]]) | uint32_t(map[b.texel[1][i]]) << 8 |
                        uint32_t(map[b.texel[2][i]]) << 16 | uint32_t(map[b.texel[3][i]]) << 24;
  _mm_mask_storeu_epi8(p, __mmask16((1u << n) - 1), _mm_cvtsi32_si128(int32_t(word)));
}

// A span of n = 5..16 pixels: the texel offsets of 16 pixels in lanes, eight or sixteen lookups
// packed into two words, one store under the mask of its n bytes.
ENGINE_AVX512_TARGET inline void ShortSpan16(uint8_t* p, const uint8_t* map, int32_t n, uint32_t u,
                                             uint32_t v, const U16& laneU, const U16& laneV) {
  const U16 uu = u + laneU, vv = v + laneV;
  alignas(64) uint32_t o[16];
  _mm512_store_si512(o, __m512i(((vv >> 16) & 0xFF00u) | (uu >> 24)));  // 8.24: texel index
  uint64_t lo = 0, hi = 0;
  for (int k = 0; k < 8; ++k) lo |= uint64_t(map[o[k]]) << (8 * k);
  if (n > 8)
    for (int k = 0; k < 8; ++k) hi |= uint64_t(map[o[8 + k]]) << (8 * k);
  const __m128i bytes = _mm_insert_epi64(_mm_cvtsi64_si128(int64_t(lo)), int64_t(hi), 1);
  _mm_mask_storeu_epi8(p, __mmask16((1u << n) - 1), bytes);
}

// A span of n > 16 pixels: 16 pixels a step as ShortSpan16 draws them, the last step's under
// the mask of what is left.
ENGINE_AVX512_TARGET inline void LongSpan(uint8_t* p, const uint8_t* map, int32_t n, uint32_t u,
                                          uint32_t v, const U16& laneU, const U16& laneV,
                                          uint32_t gU, uint32_t gV) {
  const uint32_t stepU = 16 * gU, stepV = 16 * gV;
  U16 uu = u + laneU, vv = v + laneV;
  for (;; p += 16, n -= 16) {
    alignas(64) uint32_t o[16];
    _mm512_store_si512(o, __m512i(((vv >> 16) & 0xFF00u) | (uu >> 24)));  // 8.24: texel index
    uint64_t lo = 0, hi = 0;
    for (int k = 0; k < 8; ++k) lo |= uint64_t(map[o[k]]) << (8 * k);
    for (int k = 0; k < 8; ++k) hi |= uint64_t(map[o[8 + k]]) << (8 * k);
    const __m128i bytes = _mm_insert_epi64(_mm_cvtsi64_si128(int64_t(lo)), int64_t(hi), 1);
    if (n <= 16) {
      _mm_mask_storeu_epi8(p, __mmask16((1u << n) - 1), bytes);
      return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
    uu += stepU;
    vv += stepV;
  }
}

// The rows yA .. yE - 1 of one triangle (those from yM on the lower half's), 16 at a time: each
// kind of row in a loop of its own (no branch on the length a row); the rows lie apart and the
// map is not the target, so their order does not matter.
ENGINE_AVX512_TARGET inline void DrawRows(const EdgeLine& e, const EdgeLine& upper,
                                          const EdgeLine& lower, int32_t yM, int32_t yA, int32_t yE,
                                          uint32_t gU, uint32_t gV, uint8_t* target,
                                          const uint8_t* map) {
  const U16 laneU16 = LaneIndex16 * gU, laneV16 = LaneIndex16 * gV;
  RowBlock block;
  for (int32_t y = yA; y < yE; y += 16) {
    const RowKinds kinds = SpanLanes(e, upper, lower, yM, y, yE - y, gU, gV, block);
    for (uint32_t rows = kinds.upTo4; rows != 0; rows &= rows - 1) {
      const int i = __builtin_ctz(rows);
      ShortSpan4(target + block.offset[i], map, block, i, block.count[i]);
    }
    for (uint32_t rows = kinds.upTo16; rows != 0; rows &= rows - 1) {
      const int i = __builtin_ctz(rows);
      ShortSpan16(target + block.offset[i], map, block.count[i], block.u[i], block.v[i], laneU16,
                  laneV16);
    }
    for (uint32_t rows = kinds.longer; rows != 0; rows &= rows - 1) {
      const int i = __builtin_ctz(rows);
      LongSpan(target + block.offset[i], map, block.count[i], block.u[i], block.v[i], laneU16,
               laneV16, gU, gV);
    }
  }
}

// The set-up of up to 16 triangles, one a lane: what DrawRows takes of each.
struct SetupBlock {
  U16 e[6], upper[6], lower[6];  // x, u, v at row 0, then their slopes (x 16.16, u, v 8.24)
  I16 yM, yA, yE;
  U16 gU, gV;  // 8.24 per pixel
};

ENGINE_AVX512_TARGET inline EdgeLine LaneLine(const U16 (&l)[6], int i) {
  return {l[0][i], l[1][i], l[2][i], l[3][i], l[4][i], l[5][i]};
}

// The low 16 bits of each lane, signed.
ENGINE_AVX512_TARGET inline I16 Low16(I16 v) { return I16(U16(v) << 16) >> 16; }

using U8 = uint32_t __attribute__((vector_size(32)));
using D8 = double __attribute__((vector_size(64)));

// (m div d) in every lane, m < 2^32, 1 <= d < 2^16: the quotient in doubles, truncated (exact:
// m / d lies at least 1/d below the next integer, far more than half a unit of its last place).
struct Divisor {
  D8 lo, hi;
};

ENGINE_AVX512_TARGET inline Divisor DivisorOf(U16 d) {
  return {__builtin_convertvector(__builtin_shufflevector(d, d, 0, 1, 2, 3, 4, 5, 6, 7), D8),
          __builtin_convertvector(__builtin_shufflevector(d, d, 8, 9, 10, 11, 12, 13, 14, 15), D8)};
}

ENGINE_AVX512_TARGET inline U16 Divide(U16 m, const Divisor& d) {
  const Divisor n = DivisorOf(m);
  const U8 lo = __builtin_convertvector(n.lo / d.lo, U8);  // truncated
  const U8 hi = __builtin_convertvector(n.hi / d.hi, U8);
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Slope in lanes: sign(d) x ((|d| x 65536) div h), d the low 16 bits of `diff`, h >= 1.
ENGINE_AVX512_TARGET inline U16 SlopeLanes(I16 diff, const Divisor& h) {
  const I16 d = Low16(diff);
  const U16 mag = Divide(U16(d < 0 ? -d : d) << 16, h);
  const U16 sign = U16(d >> 31);
  return (mag ^ sign) - sign;
}

// Gradient in lanes: sign(d) x (((|d| mod 256) x 2^24) div w), d signed 16-bit, w >= 1.
ENGINE_AVX512_TARGET inline U16 GradientLanes(I16 d, const Divisor& w) {
  const U16 mag = Divide((U16(d < 0 ? -d : d) & 255u) << 24, w);
  const U16 sign = U16(d >> 31);
  return (mag ^ sign) - sign;
}

// One signed 16-bit field of each record: gathered as the 32-bit word at `offset` (the field
// and its neighbour), the upper or lower half taken.
ENGINE_AVX512_TARGET inline __m512i Gather(const TriangleRecord* r, __mmask16 in, int offset) {
  const __m512i at =
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(int32_t(sizeof(TriangleRecord))));
  return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in, at,
                                     reinterpret_cast<const char*>(r) + offset, 1);
}

// Field f of the corner k (0, 1, 2) in each lane.
ENGINE_AVX512_TARGET inline I16 Pick(I16 k, const I16 (&f)[3]) {
  return k == 2 ? f[2] : (k == 1 ? f[1] : f[0]);
}

// MakeSetup and FillFastAvx512's edge lines for records r[0 .. n - 1] (n <= 16), one a lane; the
// result has bit k set for each record that NothingInRows lets through (rows 0 .. 199).
ENGINE_AVX512_TARGET inline uint32_t SetupLanes(const TriangleRecord* r, uint32_t n,
                                                SetupBlock& s) {
  static_assert(offsetof(TriangleRecord, V1) == offsetof(TriangleRecord, U1) + 2 &&
                offsetof(TriangleRecord, Y1) == offsetof(TriangleRecord, X1) + 2 &&
                offsetof(TriangleRecord, U2) == offsetof(TriangleRecord, U1) + 8 &&
                offsetof(TriangleRecord, U3) == offsetof(TriangleRecord, U1) + 16 &&
                offsetof(TriangleRecord, X1) == offsetof(TriangleRecord, U1) + 4);
  const __mmask16 in = __mmask16(n >= 16 ? 0xFFFFu : (1u << n) - 1);
  I16 x[3], y[3], u[3], v[3];
  for (int c = 0; c < 3; ++c) {
    const int at = int(offsetof(TriangleRecord, U1)) + 8 * c;
    const I16 uv = I16(Gather(r, in, at)), xy = I16(Gather(r, in, at + 4));
    u[c] = Low16(uv), v[c] = uv >> 16, x[c] = Low16(xy), y[c] = xy >> 16;
  }
  // NothingInRows(r, 0, 200): the sign of an OR of three-corner ANDs.
  const I16 any = (x[0] & x[1] & x[2]) | ((318 - x[0]) & (318 - x[1]) & (318 - x[2])) |
                  ((198 - y[0]) & (198 - y[1]) & (198 - y[2])) | (y[0] & y[1] & y[2]);
  const uint32_t draws = _mm512_mask_cmpge_epi32_mask(in, __m512i(any), _mm512_setzero_si512());
  // Corner order (top: first strictly smaller Y; bottom: last greater or equal), as MakeSetup.
  const I16 first = y[1] < y[0];  // all ones where corner 2 comes first
  const I16 yFirst = first ? y[1] : y[0], yLast = first ? y[0] : y[1];
  const I16 top = y[2] < yFirst ? 2 : (first ? 1 : 0);
  const I16 bottom = y[2] >= yLast ? 2 : (first ? 0 : 1);
  const I16 mid = 3 - top - bottom;
  const I16 tx = Pick(top, x), ty = Pick(top, y), tu = Pick(top, u), tv = Pick(top, v);
  const I16 mx = Pick(mid, x), my = Pick(mid, y), mu = Pick(mid, u), mv = Pick(mid, v);
  const I16 bx = Pick(bottom, x), by = Pick(bottom, y), bu = Pick(bottom, u), bv = Pick(bottom, v);
  // The short edge (top to middle) and the long one (top to bottom): heights 1 when 0.
  const U16 hShort = U16(my - ty) & 0xFFFFu, hLong = U16(by - ty) & 0xFFFFu;
  const Divisor dShort = DivisorOf(hShort | (U16(hShort == 0) & 1u));
  const Divisor dLong = DivisorOf(hLong | (U16(hLong == 0) & 1u));
  const U16 ssx = SlopeLanes(mx - tx, dShort), ssu = SlopeLanes(mu - tu, dShort),
            ssv = SlopeLanes(mv - tv, dShort);
  const U16 lsx = SlopeLanes(bx - tx, dLong), lsu = SlopeLanes(bu - tu, dLong),
            lsv = SlopeLanes(bv - tv, dLong);
  // The long edge at the middle row: bits 16..31 of slope x rows, signed 16-bit.
  const U16 rows = hShort;
  const I16 xL = Low16(tx + (I16(lsx * rows) >> 16));
  const I16 uL = Low16(tu + (I16(lsu * rows) >> 16));
  const I16 vL = Low16(tv + (I16(lsv * rows) >> 16));
  const I16 dx = mx - xL;
  U16 w = U16(dx < 0 ? -dx : dx);
  w = w == 0 ? 1 : w;
  const I16 flip = mx < xL;  // all ones when negated
  const Divisor dw = DivisorOf(w);
  s.gU = GradientLanes(Low16(((mu - uL) ^ flip) - flip), dw);
  s.gV = GradientLanes(Low16(((mv - vL) ^ flip) - flip), dw);
  // The edges as lines through the rows (FillFastAvx512's), u and v in 8.24.
  const U16 yT = U16(ty);
  const U16 x0 = U16(tx) << 16, u0 = U16(tu) << 16, v0 = U16(tv) << 16;
  const U16 e[6] = {
      x0 - lsx * yT, (u0 << 8) - (lsu << 8) * yT, (v0 << 8) - (lsv << 8) * yT, lsx, lsu << 8,
      lsv << 8};
  // 16.16, for the lower half's slopes; a flat top takes one step.
  const U16 flat = U16(ty == my);
  U16 hu = u0 + (ssu & flat), hv = v0 + (ssv & flat);
  const U16 up[6] = {
      x0 - ssx * yT, (hu << 8) - (ssu << 8) * yT, (hv << 8) - (ssv << 8) * yT, ssx, ssu << 8,
      ssv << 8};
  // The short edge of the lower half, u and v from the integer parts of where they stand.
  const U16 steps = U16(my - ty);
  hu += ssu * steps;
  hv += ssv * steps;
  const U16 hLower = U16(by - my) & 0xFFFFu;
  const Divisor dLower = DivisorOf(hLower | (U16(hLower == 0) & 1u));
  const U16 fsx = SlopeLanes(bx - mx, dLower);
  const U16 fsu = SlopeLanes(bu - (I16(hu) >> 16), dLower) << 8;
  const U16 fsv = SlopeLanes(bv - (I16(hv) >> 16), dLower) << 8;
  const U16 yMid = U16(my);
  const U16 lo[6] = {
      (U16(mx) << 16) - fsx * yMid, (hu << 8) - fsu * yMid, (hv << 8) - fsv * yMid, fsx, fsu, fsv};
  for (int k = 0; k < 6; ++k) s.e[k] = e[k], s.upper[k] = up[k], s.lower[k] = lo[k];
  s.yM = my;
  s.yA = ty > 0 ? ty : 0;
  s.yE = by + 1 < 200 ? by + 1 : 200;
  return draws;
}

}  // namespace

ENGINE_AVX512_TARGET __attribute__((flatten)) void FillFastAvx512(const TriangleRecord& r,
                                                                  uint8_t* target,
                                                                  const uint8_t* map, int32_t y0,
                                                                  int32_t y1) {
  const Setup s = MakeSetup<MagicDivide>(r);
  const int32_t yT = s.t.y, yM = s.m.y, yB = s.b.y;
  // Rows yA .. yE - 1 of the band; those from yM on are the lower half's.
  const int32_t yA = yT > y0 ? yT : y0;
  const int32_t yE = yB + 1 < y1 ? yB + 1 : y1;
  const EdgeLine e = LineThrough(s.longEdge.x, s.longEdge.u << 8, s.longEdge.v << 8, s.longEdge.sx,
                                 s.longEdge.su << 8, s.longEdge.sv << 8, yT);
  uint32_t hu = s.shortEdge.u, hv = s.shortEdge.v;  // 16.16, for the lower half's slopes
  if (yT == yM) {  // flat top: the short edge's u and v take one step
    hu += s.shortEdge.su;
    hv += s.shortEdge.sv;
  }
  const EdgeLine upper = LineThrough(s.shortEdge.x, hu << 8, hv << 8, s.shortEdge.sx,
                                     s.shortEdge.su << 8, s.shortEdge.sv << 8, yT);
  EdgeLine lower = upper;
  if (yM < yE) {
    // The short edge of the lower half, u and v from the integer parts of where they stand.
    const uint32_t up = uint32_t(yM - yT);
    hu += s.shortEdge.su * up;
    hv += s.shortEdge.sv * up;
    const uint16_t h = uint16_t(yB - yM);
    lower = LineThrough(uint32_t(s.m.x) << 16, hu << 8, hv << 8,
                        uint32_t(Slope<MagicDivide>(int16_t(s.b.x - s.m.x), h)),
                        uint32_t(Slope<MagicDivide>(int16_t(s.b.u - IntPart(hu)), h)) << 8,
                        uint32_t(Slope<MagicDivide>(int16_t(s.b.v - IntPart(hv)), h)) << 8, yM);
  }
  DrawRows(e, upper, lower, yM, yA, yE, s.gU, s.gV, target, map);
}

ENGINE_AVX512_TARGET __attribute__((flatten)) void FillFastAvx512Batch(const TriangleRecord* r,
                                                                       uint8_t* const* targets,
                                                                       const uint8_t* const* maps,
                                                                       uint32_t n) {
  SetupBlock s;
  for (uint32_t at = 0; at < n; at += 16) {
    const uint32_t count = n - at < 16 ? n - at : 16;
    for (uint32_t draws = SetupLanes(r + at, count, s); draws != 0; draws &= draws - 1) {
      const int i = __builtin_ctz(draws);
      DrawRows(LaneLine(s.e, i), LaneLine(s.upper, i), LaneLine(s.lower, i), s.yM[i], s.yA[i],
               s.yE[i], s.gU[i], s.gV[i], targets[at + uint32_t(i)], maps[at + uint32_t(i)]);
    }
  }
}

}  // namespace engine::raster
#endif
