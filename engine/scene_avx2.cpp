// ADDOBJECT's projection and map coordinates in AVX2 code, eight points at a time, the same bits as the one pass's
// (scene.cpp) on rows that are exact in 64-bit integers (exact_dot.h):
// - each dot product in 64-bit lanes from 32 x 32-bit products: an entry C (at most 44 bits) as
//   its high part times 2^22 plus its low 22 bits;
// - rounded to nearest, ties to even, by a logical shift of the sum raised by 2^62 (so it is
//   never negative; 2^62 / 2^shift is taken off again), half less one and the floor's low bit;
// - the divisions by the depths in double precision: a quotient of two 32-bit integers rounded
//   to a double and truncated is the integer quotient (where a / d is no integer it lies at
//   least 1 / |d| from one, and the rounding moves it by at most |a / d| x 2^-53 < 2^-22 / |d|).
#include "engine/cpu.h"

#if ENGINE_AVX2
#include <immintrin.h>

#include <cstring>

#include "engine/engine_state.h"
#include "engine/scene_cores.h"

namespace engine::scene {
namespace {

// A row's constants in vector lanes.
struct RowLanes {
  __m256i high[3], low[3];  // each entry's C >> 22 and C mod 2^22, in every 64-bit lane
  __m256i shift, raise, lower;
};

__attribute__((target("avx2"))) RowLanes Lanes(const ExactRow& row) {
  RowLanes r;
  for (int i = 0; i < 3; ++i) {
    r.high[i] = _mm256_set1_epi64x(row.c[i] >> 22);
    r.low[i] = _mm256_set1_epi64x(row.c[i] & ((int64_t(1) << 22) - 1));
  }
  r.shift = _mm256_set1_epi64x(row.shift);
  r.raise = _mm256_set1_epi64x((int64_t(1) << 62) + row.halfBelow);
  r.lower = _mm256_set1_epi64x(int64_t(1) << (62 - row.shift));
  return r;
}

// Four points (x, y, z sign-extended in 64-bit lanes): the row's rounded sums in the low 32 bits
// of each lane.
__attribute__((target("avx2"))) inline __m256i RoundFour(const RowLanes& r, __m256i x, __m256i y,
                                                         __m256i z) {
  const __m256i high = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epi32(x, r.high[0]), _mm256_mul_epi32(y, r.high[1])),
      _mm256_mul_epi32(z, r.high[2]));
  const __m256i low = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epi32(x, r.low[0]), _mm256_mul_epi32(y, r.low[1])),
      _mm256_mul_epi32(z, r.low[2]));
  const __m256i s = _mm256_add_epi64(_mm256_slli_epi64(high, 22), low);
  const __m256i odd = _mm256_and_si256(_mm256_srlv_epi64(s, r.shift), _mm256_set1_epi64x(1));
  const __m256i t = _mm256_add_epi64(_mm256_add_epi64(s, r.raise), odd);
  return _mm256_sub_epi64(_mm256_srlv_epi64(t, r.shift), r.lower);
}

// Eight points' rounded sums as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i RoundEight(const RowLanes& r, const __m256i* x,
                                                          const __m256i* y, const __m256i* z) {
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i a = _mm256_permutevar8x32_epi32(RoundFour(r, x[0], y[0], z[0]), evens);
  const __m256i b = _mm256_permutevar8x32_epi32(RoundFour(r, x[1], y[1], z[1]), evens);
  return _mm256_permute2x128_si256(a, b, 0x20);
}

// Sixteen-bit values of eight 32-bit lanes, their low halves.
__attribute__((target("avx2"))) inline __m128i Low16(__m256i v) {
  v = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
  return _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// A 16-bit value sign-extended in each 32-bit lane.
__attribute__((target("avx2"))) inline __m256i Signed16(__m256i v) {
  return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}

// r x 256 / depth toward zero, clamped to -16000 .. 16000, around the centre, in 16 bits.
__attribute__((target("avx2"))) inline __m128i Screen(__m256i r, __m256i depth, __m256i centre) {
  const __m256i a = _mm256_slli_epi32(r, 8);  // r x 256 in 32 bits, wrapping
  const __m128i q0 = _mm256_cvttpd_epi32(
      _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)),
                    _mm256_cvtepi32_pd(_mm256_castsi256_si128(depth))));
  const __m128i q1 = _mm256_cvttpd_epi32(
      _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)),
                    _mm256_cvtepi32_pd(_mm256_extracti128_si256(depth, 1))));
  __m256i q = _mm256_set_m128i(q1, q0);
  q = _mm256_min_epi32(_mm256_max_epi32(q, _mm256_set1_epi32(-16000)), _mm256_set1_epi32(16000));
  return Low16(_mm256_add_epi32(q, centre));
}

// Four points' camera-relative coordinate (16 bits, wrapping) in 64-bit lanes.
__attribute__((target("avx2"))) inline __m256i Coordinate(const int16_t* p, __m128i cam) {
  const __m128i v = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), cam);
  return _mm256_cvtepi16_epi64(v);
}

// Four normals' component less 128 in 64-bit lanes.
__attribute__((target("avx2"))) inline __m256i Normal(const uint8_t* p) {
  int32_t four;
  std::memcpy(&four, p, 4);
  return _mm256_sub_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four)), _mm256_set1_epi64x(128));
}

// Eight map coordinates: the rounded sums plus 128, clamped to 0 .. 255, as bytes.
__attribute__((target("avx2"))) inline void StoreMap(__m256i r, uint8_t* out) {
  const __m256i v = _mm256_min_epi32(
      _mm256_max_epi32(_mm256_add_epi32(r, _mm256_set1_epi32(128)), _mm256_setzero_si256()),
      _mm256_set1_epi32(255));
  const __m128i words = Low16(v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace

__attribute__((target("avx2"))) uint32_t MapPointsAvx2(const EngineObject& obj,
                                                       const ExactRow& rowU,
                                                       const ExactRow& rowV, uint32_t count) {
  const RowLanes lu = Lanes(rowU), lv = Lanes(rowV);
  const uint32_t first = ScenePointCount;
  const uint8_t *nx = &obj.NormX[0], *ny = &obj.NormY[0], *nz = &obj.NormZ[0];
  uint32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256i x[2] = {Normal(nx + n), Normal(nx + n + 4)};
    const __m256i y[2] = {Normal(ny + n), Normal(ny + n + 4)};
    const __m256i z[2] = {Normal(nz + n), Normal(nz + n + 4)};
    StoreMap(RoundEight(lu, x, y, z), MapU.data() + first + n);
    StoreMap(RoundEight(lv, x, y, z), MapV.data() + first + n);
  }
  return n;
}

__attribute__((target("avx2"))) uint32_t ProjectPointsAvx2(
    const EngineObject& obj, const ExactRow& rowX, const ExactRow& rowY, const ExactRow& rowZ,
    int16_t centreX, int16_t centreY, int16_t depthOffset, uint32_t from, uint32_t to) {
  const RowLanes lx = Lanes(rowX), ly = Lanes(rowY), lz = Lanes(rowZ);
  const __m128i camX = _mm_set1_epi16(CamX), camY = _mm_set1_epi16(CamY),
                camZ = _mm_set1_epi16(CamZ);
  const __m256i perspective = _mm256_set1_epi32(Perspective);
  const __m256i offset = _mm256_set1_epi32(depthOffset);
  const __m256i cx = _mm256_set1_epi32(centreX), cy = _mm256_set1_epi32(centreY);
  const uint32_t first = ScenePointCount;
  const int16_t *px = &obj.PointX[0], *py = &obj.PointY[0], *pz = &obj.PointZ[0];
  uint32_t n = from;
  for (; n + 8 <= to; n += 8) {
    const __m256i x[2] = {Coordinate(px + n, camX), Coordinate(px + n + 4, camX)};
    const __m256i y[2] = {Coordinate(py + n, camY), Coordinate(py + n + 4, camY)};
    const __m256i z[2] = {Coordinate(pz + n, camZ), Coordinate(pz + n + 4, camZ)};
    // Scaled depth: floor(rz x Perspective / 32) as 16 bits, then the offset; at most -3.
    const __m256i rz = RoundEight(lz, x, y, z);
    __m256i depth = Signed16(_mm256_srai_epi32(_mm256_mullo_epi32(rz, perspective), 5));
    depth = _mm256_min_epi32(Signed16(_mm256_add_epi32(depth, offset)), _mm256_set1_epi32(-3));
    const uint32_t p = first + n;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(PointDepth.data() + p), Low16(depth));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ScreenX.data() + p),
                     Screen(RoundEight(lx, x, y, z), depth, cx));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ScreenY.data() + p),
                     Screen(RoundEight(ly, x, y, z), depth, cy));
  }
  return n;
}

}  // namespace engine::scene

#endif  // ENGINE_AVX2
