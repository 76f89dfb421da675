// The depth quicksort in AVX2 code, the same exchanges as the plain one (scene.cpp):
// - a partition's blocks of 16 keys find their stops two vectors of eight keys at a time (the
//   comparisons' bits turned into the stops' offsets by a table), then are exchanged in pairs as
//   the plain blocks are;
// - a range of up to ShortRange keys is put in place at once, with no branch on its keys. The
//   quicksort only compares keys, so where it puts the faces of a range depends on nothing but
//   which keys are below, equal to or above which: on the rank of each key (how many keys of the
//   range lie below it). The permutation for every rank pattern is worked out once, by the plain
//   scans themselves.
#include "engine/cpu.h"

#if ENGINE_AVX2
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/scene_cores.h"

namespace engine::scene {
namespace {

static_assert(sizeof(KeyedFace) == 4, "a face and its key fill one 32-bit lane");
static_assert(ShortRange >= 2 && ShortRange <= 8, "a range fits the eight lanes");

// The rank pattern of n keys as a number: the sum of rank_i x n^i, below n^n.
constexpr std::array<int32_t, ShortRange + 1> PatternCount = [] {
  std::array<int32_t, ShortRange + 1> c{};
  for (int32_t n = 0; n <= ShortRange; ++n) {
    c[size_t(n)] = 1;
    for (int32_t i = 0; i < n; ++i) c[size_t(n)] *= n;
  }
  return c;
}();

// Per range length: where its patterns start in the table, and the weight n^i of each lane
// (0 past the range).
struct Tables {
  std::array<int32_t, ShortRange + 1> base{};
  alignas(32) std::array<std::array<int32_t, 8>, ShortRange + 1> weight{};
  // For each pattern, the offset in the range each position takes its face from, 3 bits per
  // position (position p in bits 3p .. 3p + 2).
  std::vector<uint32_t> perm;
};

// The plain quicksort of l .. r, as QuickSort sorts it.
void PlainSort(KeyedFace* a, int32_t l, int32_t r) {
  int32_t i, j;
  ScanToCrossing(a, a[(l + r) / 2].key, l, r, i, j);
  if (l < j) PlainSort(a, l, j);
  if (i < r) PlainSort(a, i, r);
}

Tables MakeTables() {
  Tables t;
  int32_t size = 0;
  for (int32_t n = 2; n <= ShortRange; ++n) {
    t.base[size_t(n)] = size;
    int32_t w = 1;
    for (int32_t i = 0; i < n; ++i, w *= n) t.weight[size_t(n)][size_t(i)] = w;
    size += PatternCount[size_t(n)];
  }
  t.perm.assign(size_t(size), 0);
  // Every set of n keys from 0 .. n - 1 shows every pattern of n keys at least once.
  for (int32_t n = 2; n <= ShortRange; ++n) {
    for (int32_t code = 0; code < PatternCount[size_t(n)]; ++code) {
      KeyedFace f[ShortRange];
      for (int32_t i = 0, c = code; i < n; ++i, c /= n) f[i] = {int16_t(c % n), uint16_t(i)};
      int32_t pattern = 0;
      for (int32_t i = 0; i < n; ++i) {
        int32_t rank = 0;
        for (int32_t j = 0; j < n; ++j) rank += f[j].key < f[i].key;
        pattern += rank * t.weight[size_t(n)][size_t(i)];
      }
      PlainSort(f, 0, n - 1);
      uint32_t perm = 0;
      for (int32_t p = 0; p < n; ++p) perm |= uint32_t(f[p].face) << (3 * p);
      t.perm[size_t(t.base[size_t(n)] + pattern)] = perm;
    }
  }
  return t;
}


// The offsets of the set bits of every 8-bit mask, lowest first, one a byte, and their count.
struct BitOffsets {
  std::array<uint64_t, 256> of{};
  std::array<uint8_t, 256> count{};
};
constexpr BitOffsets bitOffsets = [] {
  BitOffsets t;
  for (uint32_t m = 0; m < 256; ++m)
    for (uint32_t b = 0; b < 8; ++b)
      if (m >> b & 1) t.of[m] |= uint64_t(b) << (8 * t.count[m]++);
  return t;
}();

// The keys of eight faces as 32-bit lanes, sign-extended.
__attribute__((target("avx2"))) inline __m256i Keys(__m256i faces) {
  return _mm256_srai_epi32(_mm256_slli_epi32(faces, 16), 16);
}

// Offsets 0 .. 15 of the set bits of a 16-bit mask into stop (24 bytes), lowest first; their
// count.
__attribute__((target("avx2"))) inline int32_t Offsets(uint32_t m, uint8_t* stop) {
  const uint64_t low = bitOffsets.of[m & 255];
  const uint64_t high = bitOffsets.of[m >> 8] + 0x0808080808080808u;
  const int32_t n = bitOffsets.count[m & 255];
  std::memcpy(stop, &low, 8);
  std::memcpy(stop + n, &high, 8);
  return n + bitOffsets.count[m >> 8];
}

// The left scan's stops among the 16 faces from p up (keys not below x, here above x - 1).
__attribute__((target("avx2"))) inline int32_t LeftStops(const KeyedFace* p,
                                                                     __m256i xBelow,
                                                                     uint8_t* stop) {
  const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
  const uint32_t m0 = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(Keys(f0), xBelow))));
  const uint32_t m1 = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(Keys(f1), xBelow))));
  return Offsets(m0 | m1 << 8, stop);
}

// The right scan's stops among the 16 faces from p down (keys not above x, here below x + 1).
__attribute__((target("avx2"))) inline int32_t RightStops(const KeyedFace* p,
                                                                      __m256i xAbove,
                                                                      uint8_t* stop) {
  const __m256i down = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);  // lane k: face p - k
  const __m256i f0 = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 7)), down);
  const __m256i f1 = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 15)), down);
  const uint32_t m0 = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(xAbove, Keys(f0)))));
  const uint32_t m1 = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(xAbove, Keys(f1)))));
  return Offsets(m0 | m1 << 8, stop);
}

// A partition's stops (scene_cores.h) in a whole block found by vectors; in a block of fewer keys
// (the last one of each side) the plain way.
struct Avx2Stops {
  PlainStops plain;
  __m256i xBelow, xAbove;
  __attribute__((target("avx2"))) explicit Avx2Stops(int16_t x)
      : plain{x}, xBelow(_mm256_set1_epi32(x - 1)), xAbove(_mm256_set1_epi32(x + 1)) {}
  __attribute__((target("avx2"))) int32_t Left(const KeyedFace* p, int32_t w,
                                               uint8_t* stop) const {
    return w == 16 ? LeftStops(p, xBelow, stop) : plain.Left(p, w, stop);
  }
  __attribute__((target("avx2"))) int32_t Right(const KeyedFace* p, int32_t w,
                                                uint8_t* stop) const {
    return w == 16 ? RightStops(p, xAbove, stop) : plain.Right(p, w, stop);
  }
};

// The partition with the vectors' stops, all in this function's AVX2 code.
__attribute__((target("avx2"), flatten)) void PartitionAvx2(KeyedFace* a, int32_t l, int32_t r,
                                                            int32_t& iOut, int32_t& jOut) {
  PartitionWith<Avx2Stops>(a, l, r, iOut, jOut);
}

// a[0 .. n - 1], 2 <= n <= ShortRange, as the quicksort leaves it.
__attribute__((target("avx2"))) inline void SortShort(const Tables& t, KeyedFace* a, int32_t n) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);  // lanes of the range
  const __m256i faces = _mm256_maskload_epi32(reinterpret_cast<const int*>(a), in);
  // Lanes past the range hold a key no key lies above, so they count in no rank.
  const __m256i keys = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), Keys(faces), in);
  __m256i rank = _mm256_setzero_si256();
  for (int32_t j = 0; j < ShortRange; ++j) {
    const __m256i kj = _mm256_permutevar8x32_epi32(keys, _mm256_set1_epi32(j));
    rank = _mm256_sub_epi32(rank, _mm256_cmpgt_epi32(keys, kj));  // -1 where key j lies below
  }
  const __m256i w =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.weight[size_t(n)].data()));
  const __m256i s = _mm256_mullo_epi32(rank, w);
  __m128i h = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4e));
  h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xb1));
  const uint32_t perm = t.perm[size_t(t.base[size_t(n)] + _mm_cvtsi128_si32(h))];
  const __m256i from = _mm256_and_si256(
      _mm256_srlv_epi32(_mm256_set1_epi32(int32_t(perm)),
                        _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21)),
      _mm256_set1_epi32(7));
  // Put back one by one: a masked store took longer here (the replay of a run's sorts 6 %).
  alignas(32) KeyedFace out[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(faces, from));
  for (int32_t k = 0; k < n; ++k) a[k] = out[k];
}

// Ranges from this many keys on are partitioned with AVX-512 where the processor has it.
constexpr int32_t WideRange = 32;

// The quicksort of l .. r (with PartitionAvx512 where wide).
__attribute__((target("avx2"))) void SortRanges(const Tables& t, KeyedFace* a, int32_t l,
                                                int32_t r, bool wide) {
  for (;;) {
    if (r - l < ShortRange) {
      if (r > l) SortShort(t, a + l, r - l + 1);
      return;
    }
    int32_t i, j;
    if (wide && r - l + 1 >= WideRange)
      PartitionAvx512(a, l, r, i, j);
    else
      PartitionAvx2(a, l, r, i, j);
    if (l < j) SortRanges(t, a, l, j, wide);
    if (i >= r) return;
    l = i;  // the right part, as the call would sort it
  }
}

}  // namespace

__attribute__((target("avx2"))) void QuickSortAvx2(KeyedFace* a, int32_t l, int32_t r) {
  // Made by the first sort (about 200 KB, a few milliseconds), so a program that sorts nothing
  // does not make it.
  static const Tables tables = MakeTables();
  SortRanges(tables, a, l, r, HaveSortAvx512());
}

}  // namespace engine::scene

#endif  // ENGINE_AVX2
