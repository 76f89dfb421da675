// The inline rounding against the library conversion, bit for bit: ties, signs, the edges of
// 64 bits, values past them, infinities, NaNs, denormals and many random extended values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "real/numeric.h"

// The x87 store checks the machine's own extended type (the software one has its own tests).
#if !defined(DEMO_SOFT_EXTENDED) && defined(__x86_64__) && LDBL_MANT_DIG == 64

namespace {

// An extended value from its 64-bit mantissa (explicit integer bit) and its 15-bit sign and
// exponent word.
long double Extended(uint64_t mantissa, uint16_t signExponent) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &mantissa, 8);
  std::memcpy(bytes + 8, &signExponent, 2);
  long double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

void ExpectSame(long double v) {
  ASSERT_EQ(real::Round(v), real::RoundReference(v)) << double(v);
  ASSERT_EQ(real::Round32(v), int32_t(uint32_t(uint64_t(real::RoundReference(v)))));
  ASSERT_EQ(real::Round16(v), int16_t(uint16_t(uint64_t(real::RoundReference(v)))));
}

TEST(FastRound, EdgeValuesMatchTheLibrary) {
  using L = std::numeric_limits<long double>;
  const long double two63 = std::ldexp(1.0L, 63);
  std::vector<long double> values = {
      0.0L, -0.0L, 0.5L, -0.5L, 1.5L, -1.5L, 2.5L, -2.5L, 0.49999999999999999999L,
      32767.5L, 32768.5L, -32768.5L, 65535.5L, 2147483647.5L, -2147483648.5L, 4294967295.5L,
      two63, -two63, two63 - 1, -two63 - 1, two63 - 0.5L, -two63 - 0.5L, two63 * 2, -two63 * 4,
      L::max(), L::lowest(), L::min(), L::denorm_min(), -L::denorm_min(), L::infinity(),
      -L::infinity(), L::quiet_NaN(), -L::quiet_NaN(), L::epsilon(),
  };
  for (int k = -70; k <= 70; ++k)
    for (long double f : {0.5L, 0.25L, 0.75L}) {
      values.push_back(std::ldexp(1.0L, k) + f);
      values.push_back(-std::ldexp(1.0L, k) - f);
      values.push_back(std::nextafter(std::ldexp(1.0L, k) + f, 0.0L));
    }
  for (long double v : values) ExpectSame(v);
}

TEST(FastRound, RandomExtendedValuesMatchTheLibrary) {
  std::mt19937_64 rng(715);
  for (int n = 0; n < 2000000; ++n) {
    // Exponents around the integers that matter (2^-4 .. 2^68), sometimes anywhere at all.
    const uint16_t sign = uint16_t((rng() & 1) << 15);
    const uint16_t exponent =
        n % 16 == 0 ? uint16_t(rng()) : uint16_t((16383 - 4 + int(rng() % 73)) | sign);
    // Mostly normal (integer bit set); some unnormals and pseudo-denormals as well.
    uint64_t mantissa = rng();
    if (n % 32 != 0) mantissa |= uint64_t(1) << 63;
    // Short mantissas land on ties and exact integers often.
    if (n % 3 == 0) mantissa &= ~uint64_t(0) << (rng() % 64);
    ExpectSame(Extended(mantissa, exponent));
  }
  // Products and sums of the kind the projection forms.
  std::uniform_int_distribution<int> coord(-32768, 32767);
  std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
  for (int n = 0; n < 500000; ++n) {
    const long double x = coord(rng), y = coord(rng), z = coord(rng);
    ExpectSame(x * entry(rng) + y * entry(rng) + z * entry(rng));
  }
}

}  // namespace

#endif
