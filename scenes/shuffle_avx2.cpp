// The pixel-shuffled copy's rows in AVX2 code (ShuffledCopyPass calls them where HaveAvx2()).
#include "scenes/shuffle.h"

#if ENGINE_AVX2
#include <immintrin.h>

// Rows y0 .. y1 - 1, 32 pixels a step: the four runs loaded whole and blended by column mod 4.
// A step whose source bytes are not all inside the image (the top rows, a wrap at 16 bits) goes
// pixel by pixel.
__attribute__((target("avx2"))) void ShuffleRowsAvx2(const uint8_t* in, uint8_t* out, int y0,
                                                     int y1) {
  const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2,
                                        3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
  const __m256i pick1 = _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(1));
  const __m256i pick2 = _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(2));
  const __m256i pick3 = _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(3));
  for (int y = y0; y < y1; ++y) {
    const uint16_t row = RowSource[y + 1];
    int32_t start[4];  // the source offset of column x is start[x mod 4] + x (16 bits)
    for (int k = 0; k < 4; ++k) start[k] = int32_t(uint16_t(row + ColumnSource[k + 1])) - k;
    uint8_t* line = out + y * 320;
    for (int x = 0; x < 320; x += 32) {
      bool inside = true;
      for (int k = 0; k < 4; ++k) inside &= start[k] + x >= 0 && start[k] + x + 31 < 64000;
      if (!inside) {
        for (int i = x; i < x + 32; ++i) {
          const uint16_t o = uint16_t(start[i & 3] + i);
          line[i] = o < 64000 ? in[o] : 0;
        }
        continue;
      }
      __m256i run[4];
      for (int k = 0; k < 4; ++k)
        run[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + start[k] + x));
      __m256i v = _mm256_blendv_epi8(run[0], run[1], pick1);
      v = _mm256_blendv_epi8(v, run[2], pick2);
      v = _mm256_blendv_epi8(v, run[3], pick3);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), v);
    }
  }
}
#endif
