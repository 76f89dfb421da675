// The depth quicksort's partition of long ranges in AVX-512 code, the same exchanges as the
// plain one's blocks (Partition in scene_cores.h): each side's block of 16 faces is held in a
// register with the mask of its stops not yet exchanged; the pairs a round exchanges are the
// first `pairs` stops of each mask (the k-th stop from the left with the k-th from the right,
// the right block's lanes counting down), compressed out of each block and expanded into the
// other's stops, with no loop over the pairs.
#include "engine/cpu.h"

#if ENGINE_AVX2
#include <immintrin.h>

#include <algorithm>

#include "engine/scene_cores.h"

// GCC 12's intrinsics start their results from _mm512_undefined_epi32(), which its
// uninitialised-value warning takes for a read; no value here is read before it is written.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace engine::scene {
namespace {

static_assert(sizeof(KeyedFace) == 4, "a face and its key fill one 32-bit lane");

// The keys of sixteen faces as 32-bit lanes, sign-extended.
ENGINE_SORT512_TARGET inline __m512i Keys(__m512i faces) {
  return _mm512_srai_epi32(_mm512_slli_epi32(faces, 16), 16);
}

// The lowest `count` set bits of m.
ENGINE_SORT512_TARGET inline uint32_t FirstBits(uint32_t m, int32_t count) {
  return _pdep_u32((1u << count) - 1, m);
}

}  // namespace

ENGINE_SORT512_TARGET void PartitionAvx512(KeyedFace* a, int32_t l, int32_t r, int32_t& iOut,
                                           int32_t& jOut) {
  constexpr int32_t Block = 16;
  const int16_t x = a[(l + r) / 2].key;
  const __m512i xBelow = _mm512_set1_epi32(x - 1), xAbove = _mm512_set1_epi32(x + 1);
  const __m512i down = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  __m512i left = _mm512_setzero_si512(),
          right = _mm512_setzero_si512();  // right: lane k, face baseR - k
  uint32_t stopsL = 0, stopsR = 0;         // stops not exchanged yet
  __mmask16 widthL = 0, widthR = 0;        // the blocks' lanes (the right one's as laid in memory)
  int32_t baseL = l, baseR = r;
  int32_t from = l, to = r;  // the keys from .. to are not scanned yet
  for (;;) {
    if (stopsL == 0) {
      const int32_t w = std::min(Block, to - from + 1);
      if (w <= 0) break;
      baseL = from;
      widthL = __mmask16((1u << w) - 1);
      left = _mm512_maskz_loadu_epi32(widthL, a + from);
      stopsL = _mm512_mask_cmpgt_epi32_mask(widthL, Keys(left), xBelow);
      from += w;
    }
    if (stopsR == 0) {
      const int32_t w = std::min(Block, to - from + 1);
      if (w <= 0) break;
      baseR = to;
      widthR = __mmask16(0xFFFFu << (Block - w));
      right =
          _mm512_permutexvar_epi32(down, _mm512_maskz_loadu_epi32(widthR, a + to - (Block - 1)));
      stopsR = _mm512_mask_cmplt_epi32_mask(__mmask16((1u << w) - 1), Keys(right), xAbove);
      to -= w;
    }
    const int32_t pairs = std::min(__builtin_popcount(stopsL), __builtin_popcount(stopsR));
    const uint32_t pickL = FirstBits(stopsL, pairs), pickR = FirstBits(stopsR, pairs);
    const __m512i outL = _mm512_maskz_compress_epi32(__mmask16(pickL), left);
    const __m512i outR = _mm512_maskz_compress_epi32(__mmask16(pickR), right);
    left = _mm512_mask_expand_epi32(left, __mmask16(pickL), outR);
    right = _mm512_mask_expand_epi32(right, __mmask16(pickR), outL);
    _mm512_mask_storeu_epi32(a + baseL, widthL, left);
    _mm512_mask_storeu_epi32(a + baseR - (Block - 1), widthR,
                             _mm512_permutexvar_epi32(down, right));
    stopsL &= ~pickL, stopsR &= ~pickR;
  }
  // Where each scan stands: at its next stop found, or past the keys its blocks scanned; from
  // there the scans go on as before up to where they cross.
  const int32_t i = stopsL ? baseL + __builtin_ctz(stopsL) : from;
  const int32_t j = stopsR ? baseR - __builtin_ctz(stopsR) : to;
  ScanToCrossing(a, x, i, j, iOut, jOut);
}

}  // namespace engine::scene

#endif  // ENGINE_AVX2
