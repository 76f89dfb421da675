// The fast mapped filler's long spans in AVX2 code: eight texels gathered per step.
#include "engine/cpu.h"

#if ENGINE_AVX2
#include <immintrin.h>

#include <cstring>

#include "engine/raster_fast.h"

namespace engine::raster {
namespace {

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

// The spans of the fast filler in AVX2 code: the short ones as PortableSpans draws them, with
// the lanes in one register; long spans by SpanAvx2. (A gather for the short spans measured
// slower than the eight lookups.)
struct Avx2Spans : PortableSpans {
  __attribute__((target("avx2"))) static void Long(uint8_t* p, const uint8_t* map, int32_t n,
                                                   uint32_t u, uint32_t v, uint32_t gU,
                                                   uint32_t gV) {
    SpanAvx2(p, map, Span{0, n, u, v}, gU, gV);
  }
};

}  // namespace

__attribute__((target("avx2"), flatten)) void FillFastAvx2(const TriangleRecord& r,
                                                             uint8_t* target, const uint8_t* map,
                                                             int32_t y0, int32_t y1) {
  FillFast<Avx2Spans>(r, target, map, y0, y1);
}

}  // namespace engine::raster
#endif
