// The dot product of an integer point with a matrix row of singles, rounded to the nearest
// integer, ties to even, as the x87 sum x*r0 + y*r1 + z*r2 and its rounding store give it, in
// 64-bit integer arithmetic, for the rows where the x87 sums round nothing.
//
// Each product of a point's integer coordinate and a single is exact in extended precision.
// A single is M x 2^e with M an odd integer below 2^24 in magnitude; with the row's entries
// scaled to integers C_i = M_i x 2^(e_i + k) over a common 2^k, the exact sum is
// (x C_0 + y C_1 + z C_2) / 2^k. Where every |C_i| times the largest coordinate lies below
// 2^60, each partial sum is an integer below 2^62 times 2^-k: it has fewer than 64 significant
// bits, so the x87 additions (64-bit significand) leave it as it is, and the rounding store
// rounds the exact value, which is what Round below does. The demo never changes the x87
// control word: round to nearest even, 64-bit precision (and SoftExtended rounds the same way).
#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace engine {

struct ExactRow {
  bool exact = false;        // whether Round gives the x87 result for every point in the bound
  int64_t c[3] = {0, 0, 0};  // the entries times 2^shift, integers
  int32_t shift = 1;         // 1 .. 62
  int64_t low = 1;           // 2^shift - 1
  int64_t halfBelow = 0;     // 2^(shift - 1) - 1

  // The row r[0 .. 2] for points whose coordinates lie in -bound .. bound (bound 2^15 for
  // 16-bit points, 2^7 for 8-bit ones).
  ExactRow(const float* r, int64_t bound) {
    int32_t mant[3] = {0, 0, 0}, exp[3] = {0, 0, 0};
    int32_t least = INT32_MAX;  // the least exponent of a non-zero entry
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(r[i])) return;
      if (r[i] == 0) continue;
      int e = 0;
      const int32_t m = int32_t(std::ldexp(std::frexp(r[i], &e), 24));  // |m| < 2^24, exact
      const int zeros = std::countr_zero(uint32_t(m));
      mant[i] = m >> zeros;  // exact: the bits shifted out are zeros
      exp[i] = e - 24 + zeros;
      least = std::min(least, exp[i]);
    }
    if (least == INT32_MAX) least = 0;  // every entry zero
    shift = std::max(1, -least);
    if (shift > 62) return;
    const int boundBits = int(std::bit_width(uint64_t(bound)));
    for (int i = 0; i < 3; ++i) {
      if (mant[i] == 0) continue;
      const int up = exp[i] + shift;  // >= 0
      const int bits = int(std::bit_width(uint32_t(mant[i] < 0 ? -mant[i] : mant[i]))) + up;
      if (bits + boundBits > 60) return;
      c[i] = int64_t(mant[i]) * (int64_t(1) << up);
    }
    low = (int64_t(1) << shift) - 1;
    halfBelow = (int64_t(1) << (shift - 1)) - 1;
    exact = true;
  }

  // (x C_0 + y C_1 + z C_2) / 2^shift to the nearest integer, ties to even: the floor, plus one
  // where the remainder lies above half, or at half with the floor odd. The low 32 bits, read
  // signed (as real::Round32).
  int32_t Round(int64_t x, int64_t y, int64_t z) const {
    const int64_t s = x * c[0] + y * c[1] + z * c[2];
    const int64_t floor = s >> shift;
    const int64_t up = ((s & low) + (floor & 1) + halfBelow) >> shift;  // 0 or 1
    return int32_t(uint32_t(uint64_t(floor + up)));
  }
};

}  // namespace engine
