// The fast mapped filler with its rows in AVX-512 lanes: the span bounds of up to 16 rows worked
// out at once (both edges, the left/right choice, the clips), then only the rows that draw
// something walked; every span's texels looked up one by one and packed, then written 16 bytes
// at a time, the last ones under the mask of the span's length (no byte stores, no branch on it
// within a group of 16).
#include "engine/cpu.h"

#if ENGINE_AVX2
#include <immintrin.h>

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

}  // namespace

ENGINE_AVX512_TARGET __attribute__((flatten)) void FillFastAvx512(const TriangleRecord& r,
                                                                  uint8_t* target,
                                                                  const uint8_t* map, int32_t y0,
                                                                  int32_t y1) {
  const Setup s = MakeSetup<MagicDivide>(r);
  const int32_t yT = s.t.y, yM = s.m.y, yB = s.b.y;
  const uint32_t gU = s.gU, gV = s.gV;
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
  const U16 laneU16 = LaneIndex16 * gU, laneV16 = LaneIndex16 * gV;
  RowBlock block;
  for (int32_t y = yA; y < yE; y += 16) {
    // Each kind of row in a loop of its own (no branch on the length a row); the rows lie
    // apart and the map is not the target, so their order does not matter.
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

}  // namespace engine::raster
#endif
