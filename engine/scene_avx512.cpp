// ADDOBJECT's face test in AVX-512 code, sixteen faces at a time, the same faces, keys and order
// as the one pass's (TestFaces in scene.cpp):
// - the object's points first packed one to a 64-bit word (screen column and row, depth), so a
//   corner is one gathered word; a block of faces with a corner outside the object's points
//   gathers from the scene arrays themselves,
//   as aligned 32-bit words (the 16-bit entry in the low or the high half, by the point's lowest
//   bit), so no read passes the arrays' ends;
// - the edges and the cross product in 32-bit lanes holding 16-bit values sign-extended: each of
//   the eight halving tests, in order, halves the four edges of the lanes it holds for;
// - the kept faces compressed in registers and written under the mask of their count.
#include "engine/cpu.h"

#if ENGINE_AVX2
#include <immintrin.h>

#include <vector>

#include "engine/engine_state.h"
#include "engine/scene_cores.h"

// GCC 12's intrinsics start their results from _mm512_undefined_epi32(), which its
// uninitialised-value warning takes for a read; no value here is read before it is written.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace engine::scene {
namespace {

// A 16-bit value sign-extended in each 32-bit lane.
ENGINE_AVX512_TARGET inline __m512i Signed16(__m512i v) {
  return _mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16);
}

// Sixteen faces' corners as the object numbers them, in 32-bit lanes (0 in lanes past the faces).
ENGINE_AVX512_TARGET inline __m512i Corners(const uint16_t* v, __mmask16 lanes) {
  return _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(lanes, v));
}

// The scene points of sixteen corners: the scene's first point added, at 16 bits.
ENGINE_AVX512_TARGET inline __m512i ScenePoints(__m512i corners, __m512i first) {
  return _mm512_and_si512(_mm512_add_epi32(corners, first), _mm512_set1_epi32(0xFFFF));
}

// A corner's screen column and row and its depth, sign-extended, in sixteen lanes.
struct Corner {
  __m512i x, y, depth;
};

// A corner point and where its entry lies in a 32-bit word of a 16-bit array.
struct Place {
  __m512i word;  // the point's index halved
  __m512i up;    // 16 for an entry in the low half (moved up, then down again), 0 for the high
};

ENGINE_AVX512_TARGET inline Place PlaceOf(__m512i p) {
  const __m512i low = _mm512_andnot_si512(p, _mm512_set1_epi32(1));
  return {_mm512_srli_epi32(p, 1), _mm512_slli_epi32(low, 4)};
}

// The entries of a 16-bit array at sixteen points, sign-extended (0 in lanes past the faces).
ENGINE_AVX512_TARGET inline __m512i Gather(const int16_t* a, const Place& at, __mmask16 lanes) {
  const __m512i w = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, at.word, a, 4);
  return _mm512_srai_epi32(_mm512_sllv_epi32(w, at.up), 16);
}

// Sixteen corners from the scene arrays at their scene points.
ENGINE_AVX512_TARGET inline Corner FromArrays(__m512i p, __mmask16 lanes) {
  const Place at = PlaceOf(p);
  return {Gather(ScreenX.data(), at, lanes), Gather(ScreenY.data(), at, lanes),
          Gather(PointDepth.data(), at, lanes)};
}

// Sixteen corners from the packed points (column and row in the low 32 bits, the depth in the
// high 32) at the object's numbers.
ENGINE_AVX512_TARGET inline Corner FromPacked(const uint64_t* packed, __m512i c, __mmask16 lanes) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lo =
      _mm512_mask_i32gather_epi64(zero, __mmask8(lanes), _mm512_castsi512_si256(c), packed, 8);
  const __m512i hi = _mm512_mask_i32gather_epi64(zero, __mmask8(lanes >> 8),
                                                 _mm512_extracti32x8_epi32(c, 1), packed, 8);
  const __m512i evens =
      _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i xy = _mm512_permutex2var_epi32(lo, evens, hi);
  const __m512i depth =
      _mm512_permutex2var_epi32(lo, _mm512_add_epi32(evens, _mm512_set1_epi32(1)), hi);
  return {Signed16(xy), _mm512_srai_epi32(xy, 16), depth};
}

// One halving test: the four edges halved in the lanes of k.
ENGINE_AVX512_TARGET inline void Halve(__m512i& a, __m512i& b, __m512i& c, __m512i& d,
                                       __mmask16 k) {
  a = _mm512_mask_srai_epi32(a, k, a, 1);
  b = _mm512_mask_srai_epi32(b, k, b, 1);
  c = _mm512_mask_srai_epi32(c, k, c, 1);
  d = _mm512_mask_srai_epi32(d, k, d, 1);
}

// Sixteen 32-bit lanes' low halves, the first count of them written from out on.
ENGINE_AVX512_TARGET inline void Put(uint16_t* out, __mmask16 count, __m512i v) {
  _mm256_mask_storeu_epi16(out, count, _mm512_cvtepi32_epi16(v));
}

}  // namespace

ENGINE_AVX512_TARGET uint32_t AppendFacesAvx512(const EngineObject& obj, uint32_t count) {
  const __m512i first = _mm512_set1_epi32(ScenePointCount);
  const uint32_t base = SceneFaceCount;
  uint16_t *v1 = SceneV1.data() + base, *v2 = SceneV2.data() + base, *v3 = SceneV3.data() + base;
  uint16_t* order = FaceOrder.data() + base;
  int16_t* keys = FaceDepth.data() + base;
  const __m512i lower = _mm512_set1_epi32(-127), upper = _mm512_set1_epi32(126);
  const __m512i nearDepth = _mm512_set1_epi32(NearDepth), farDepth = _mm512_set1_epi32(FarDepth);
  const __m512i sign = _mm512_set1_epi32(0x8000);
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __mmask16 neg = DrawNegFaces ? 0xFFFF : 0, pos = DrawPosFaces ? 0xFFFF : 0;
  // The object's points packed by the object's numbers (their scene places wrap at 16 bits, as
  // the corners' do).
  static std::vector<uint64_t> packed;
  const uint32_t points = uint32_t(obj.LastPoint) + 1;
  packed.resize(points);
  for (uint32_t i = 0; i < points; ++i) {
    const uint16_t p = uint16_t(ScenePointCount + i);
    packed[i] = uint64_t(uint16_t(ScreenX[p])) | uint64_t(uint16_t(ScreenY[p])) << 16 |
                uint64_t(uint32_t(int32_t(PointDepth[p]))) << 32;
  }
  const __m512i last = _mm512_set1_epi32(obj.LastPoint);
  uint32_t kept = 0;
  for (uint32_t n = 0; n < count; n += 16) {
    const __mmask16 lanes =
        count - n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (count - n)) - 1);
    const __m512i ca = Corners(&obj.FaceV1[0] + n, lanes);
    const __m512i cb = Corners(&obj.FaceV2[0] + n, lanes);
    const __m512i cc = Corners(&obj.FaceV3[0] + n, lanes);
    const __m512i pa = ScenePoints(ca, first), pb = ScenePoints(cb, first),
                  pc = ScenePoints(cc, first);
    const __m512i highest = _mm512_max_epi32(_mm512_max_epi32(ca, cb), cc);
    Corner fa, fb, fc;
    if (_mm512_mask_cmpgt_epi32_mask(lanes, highest, last) == 0) {
      fa = FromPacked(packed.data(), ca, lanes);
      fb = FromPacked(packed.data(), cb, lanes);
      fc = FromPacked(packed.data(), cc, lanes);
    } else {
      fa = FromArrays(pa, lanes);
      fb = FromArrays(pb, lanes);
      fc = FromArrays(pc, lanes);
    }
    __m512i a = Signed16(_mm512_sub_epi32(fb.x, fc.x));
    __m512i b = Signed16(_mm512_sub_epi32(fb.x, fa.x));
    __m512i c = Signed16(_mm512_sub_epi32(fb.y, fc.y));
    __m512i d = Signed16(_mm512_sub_epi32(fb.y, fa.y));
    // The eight halving tests in the one pass's order, each on the values the one before left.
    Halve(a, b, c, d, _mm512_cmplt_epi32_mask(d, lower));
    Halve(a, b, c, d, _mm512_cmplt_epi32_mask(b, lower));
    Halve(a, b, c, d, _mm512_cmplt_epi32_mask(a, lower));
    Halve(a, b, c, d, _mm512_cmplt_epi32_mask(c, lower));
    Halve(a, b, c, d, _mm512_cmpgt_epi32_mask(d, upper));
    Halve(a, b, c, d, _mm512_cmpgt_epi32_mask(b, upper));
    Halve(a, b, c, d, _mm512_cmpgt_epi32_mask(a, upper));
    Halve(a, b, c, d, _mm512_cmpgt_epi32_mask(c, upper));
    // The cross product's sign: bit 15 of a x d - c x b.
    const __m512i cross = _mm512_sub_epi32(_mm512_mullo_epi32(a, d), _mm512_mullo_epi32(c, b));
    const __mmask16 below = _mm512_test_epi32_mask(cross, sign);
    const __mmask16 turned = __mmask16((below & neg) | (~below & pos));
    const __m512i key = Signed16(_mm512_add_epi32(_mm512_add_epi32(fa.depth, fb.depth), fc.depth));
    const __mmask16 keep = turned & lanes & _mm512_cmpgt_epi32_mask(key, nearDepth) &
                           _mm512_cmplt_epi32_mask(key, farDepth);
    const unsigned got = unsigned(__builtin_popcount(keep));
    const __mmask16 room = __mmask16((1u << got) - 1);
    Put(v1 + kept, room, _mm512_maskz_compress_epi32(keep, pa));
    Put(v2 + kept, room, _mm512_maskz_compress_epi32(keep, pb));
    Put(v3 + kept, room, _mm512_maskz_compress_epi32(keep, pc));
    Put(reinterpret_cast<uint16_t*>(keys) + kept, room, _mm512_maskz_compress_epi32(keep, key));
    Put(order + kept, room, _mm512_add_epi32(iota, _mm512_set1_epi32(int32_t(base + kept))));
    kept += got;
  }
  return kept;
}

}  // namespace engine::scene

#endif  // ENGINE_AVX2
