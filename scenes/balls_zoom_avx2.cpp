// The zoom's rows in AVX2 code (ZoomBackground calls them where HaveAvx2()).
#include "scenes/balls_zoom.h"

#if ENGINE_AVX2
#include <immintrin.h>

#include <cstring>

// One row of the zoom, eight pixels at a time: dword loads gathered from four-byte-aligned offsets (so no
// load reaches past the 64 KiB map), shifted down to the texel's byte, packed in pixel order.
__attribute__((target("avx2"))) void ZoomRowAvx2(uint8_t* o, const uint8_t* map,
                                                 uint16_t rowPart, const uint16_t* column) {
  const __m256i base = _mm256_set1_epi32(rowPart);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i pack = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1);
  for (int x = 0; x < 320; x += 8) {
    const __m256i c = _mm256_cvtepu16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + x)));
    const __m256i off = _mm256_and_si256(_mm256_sub_epi32(base, c), low16);
    const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(off, three), 3);
    __m256i texels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(map),
                                            _mm256_andnot_si256(three, off), 1);
    texels = _mm256_shuffle_epi8(_mm256_srlv_epi32(texels, shift), pack);
    const uint32_t lo = uint32_t(_mm256_extract_epi32(texels, 0));
    const uint32_t hi = uint32_t(_mm256_extract_epi32(texels, 4));
    std::memcpy(o + x, &lo, 4);
    std::memcpy(o + x + 4, &hi, 4);
  }
}
#endif
