// The software extended real against the x87 and the C library, bit for bit: the operations, the
// conversions and the square root on edge and random values of every class, sine and cosine on
// random arguments of every size and on every argument the demo's formulas can produce; on any
// machine, a hash of its results that must be the one x86-64 gives.
#include "real/soft_extended.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "real/numeric.h"

#if defined(__x86_64__) && LDBL_MANT_DIG == 64

namespace {

using real::SoftExtended;
using Hard = long double;

constexpr uint64_t Top = uint64_t(1) << 63;

Hard ToHard(SoftExtended v) {
  unsigned char b[sizeof(Hard)] = {};
  const uint64_t m = v.Significand();
  const uint16_t se = v.SignExponent();
  std::memcpy(b, &m, 8);
  std::memcpy(b + 8, &se, 2);
  Hard h;
  std::memcpy(&h, b, sizeof h);
  return h;
}

SoftExtended ToSoft(Hard h) {
  unsigned char b[sizeof(Hard)];
  std::memcpy(b, &h, sizeof h);
  uint64_t m;
  uint16_t se;
  std::memcpy(&m, b, 8);
  std::memcpy(&se, b + 8, 2);
  return SoftExtended::FromBits(se, m);
}

// The bits as text, for a failure message.
std::string Bits(SoftExtended v) {
  char s[40];
  std::snprintf(s, sizeof s, "%04x:%016llx", v.SignExponent(), (unsigned long long)v.Significand());
  return s;
}

bool Same(Hard want, SoftExtended got) {
  const SoftExtended w = ToSoft(want);
  return w.SignExponent() == got.SignExponent() && w.Significand() == got.Significand();
}

#define EXPECT_BITS(want, got, what)                                                           \
  do {                                                                                         \
    const Hard w_ = (want);                                                                    \
    const SoftExtended g_ = (got);                                                             \
    ASSERT_TRUE(Same(w_, g_)) << what << ": want " << Bits(ToSoft(w_)) << " got " << Bits(g_); \
  } while (0)

// Canonical extended values: zeros, denormals, normals, infinities, NaNs of both kinds.
class Values {
 public:
  explicit Values(uint64_t seed) : rng_(seed) {}

  // Any class; most exponents within 2^-70 .. 2^70, some anywhere, a few special values.
  SoftExtended Any() {
    const unsigned pick = unsigned(rng_() % 64);
    const uint16_t sign = uint16_t((rng_() & 1) << 15);
    if (pick == 0) return Special();
    uint16_t exp;
    if (pick < 6) {
      exp = uint16_t(rng_() % 0x8000);
    } else if (pick < 8) {
      exp = uint16_t(rng_() % 80);  // denormals and the smallest normals
    } else if (pick < 10) {
      exp = uint16_t(0x7fff - 80 + rng_() % 80);  // near overflow
    } else {
      exp = uint16_t(16383 - 70 + rng_() % 141);
    }
    return Make(sign, exp, Significand());
  }

  // A value near another: a few exponents away, for carries and cancellation.
  SoftExtended Near(SoftExtended v) {
    const int exp = int(v.SignExponent() & 0x7fff) + int(rng_() % 7) - 3;
    if (exp <= 0 || exp >= 0x7fff) return Any();
    uint64_t m = Significand();
    if (rng_() % 2) m = v.Significand() ^ (rng_() >> (rng_() % 64));  // shares the top bits
    return Make(uint16_t((rng_() & 1) << 15), uint16_t(exp), m);
  }

  uint64_t Raw() { return rng_(); }

 private:
  uint64_t Significand() {
    switch (rng_() % 4) {
      case 0:
        return rng_() | Top;
      case 1:
        return Top | (rng_() >> (rng_() % 64));  // runs of zeros
      case 2:
        return ~(rng_() >> (rng_() % 64)) | Top;  // runs of ones
      default:
        return Top | (uint64_t(rng_() % 64) << (rng_() % 58));  // few bits
    }
  }
  static SoftExtended Make(uint16_t sign, uint16_t exp, uint64_t m) {
    if (exp == 0) m &= ~Top;
    if (exp != 0) m |= Top;
    return SoftExtended::FromBits(uint16_t(sign | exp), m);
  }
  SoftExtended Special() {
    static const SoftExtended specials[] = {
        SoftExtended::FromBits(0, 0),
        SoftExtended::FromBits(0x8000, 0),
        SoftExtended::FromBits(0x7fff, Top),
        SoftExtended::FromBits(0xffff, Top),
        SoftExtended::FromBits(0x7fff, Top | 1),             // signalling NaN
        SoftExtended::FromBits(0xffff, 0xc000000000000000),  // the indefinite
        SoftExtended::FromBits(0x7fff, 0xc000000000000123),
        SoftExtended::FromBits(0x0000, 1),
        SoftExtended::FromBits(0x8000, Top - 1),
        SoftExtended::FromBits(0x0001, Top),
        SoftExtended::FromBits(0x7ffe, ~uint64_t(0)),
        SoftExtended::FromBits(0x3fff, Top),
        SoftExtended::FromBits(0xbffe, Top),
    };
    return specials[rng_() % std::size(specials)];
  }
  std::mt19937_64 rng_;
};

TEST(SoftExtended, ArithmeticMatchesTheCoprocessor) {
  Values values(1601);
  for (int n = 0; n < 1500000; ++n) {
    const SoftExtended a = values.Any();
    const SoftExtended b = n % 2 ? values.Near(a) : values.Any();
    const Hard x = ToHard(a), y = ToHard(b);
    EXPECT_BITS(x + y, a + b, Bits(a) << " + " << Bits(b));
    EXPECT_BITS(x - y, a - b, Bits(a) << " - " << Bits(b));
    EXPECT_BITS(x * y, a * b, Bits(a) << " * " << Bits(b));
    EXPECT_BITS(x / y, a / b, Bits(a) << " / " << Bits(b));
    ASSERT_EQ(x < y, a < b) << Bits(a) << " < " << Bits(b);
    ASSERT_EQ(x <= y, a <= b) << Bits(a) << " <= " << Bits(b);
    ASSERT_EQ(x == y, a == b) << Bits(a) << " == " << Bits(b);
    ASSERT_EQ(x > y, a > b) << Bits(a) << " > " << Bits(b);
    ASSERT_EQ(x != y, a != b) << Bits(a) << " != " << Bits(b);
  }
}

TEST(SoftExtended, RootsAndRoundingMatchTheCoprocessor) {
  Values values(1602);
  for (int n = 0; n < 1500000; ++n) {
    SoftExtended a = values.Any();
    if (n % 3 == 0) {  // near integers and halves, where the rounding decides
      const int exp = 16383 + int(values.Raw() % 66) - 2;
      const uint64_t m = (values.Raw() | Top) & ~((uint64_t(1) << (values.Raw() % 64)) - 1);
      a = SoftExtended::FromBits(uint16_t(exp | (values.Raw() & 0x8000)), m | Top);
    }
    const Hard x = ToHard(a);
    EXPECT_BITS(std::sqrt(x), a.Sqrt(), "sqrt " << Bits(a));
    EXPECT_BITS(std::fabs(x), a.Abs(), "fabs " << Bits(a));
    EXPECT_BITS(-x, -a, "neg " << Bits(a));
    EXPECT_BITS(std::nearbyint(x), a.NearbyInt(), "nearbyint " << Bits(a));
    ASSERT_EQ(std::llrint(x), a.Round()) << "round " << Bits(a);
    if (std::isfinite(x) && std::fabs(x) < 0x1p63L) {  // in range: what C++ defines
      ASSERT_EQ(int64_t(x), a.Truncate()) << "truncate " << Bits(a);
      if (std::fabs(x) < 32768) {
        ASSERT_EQ(int16_t(x), int16_t(a)) << "int16 " << Bits(a);
      }
    }
    const float f = float(x), g = float(a);
    const double d = double(x), e = double(a);
    ASSERT_EQ(std::memcmp(&f, &g, sizeof f), 0) << "float " << Bits(a);
    ASSERT_EQ(std::memcmp(&d, &e, sizeof d), 0) << "double " << Bits(a);
  }
}

TEST(SoftExtended, ConversionsFromIntegersSinglesAndDoublesAreExact) {
  Values values(1603);
  std::vector<int64_t> ints = {0, 1, -1, INT64_MIN, INT64_MAX, INT32_MIN, 65535, -32768};
  for (int n = 0; n < 200000; ++n)
    ints.push_back(int64_t(values.Raw() >> (values.Raw() % 64)) * (n % 2 ? 1 : -1));
  for (int64_t i : ints) {
    EXPECT_BITS(Hard(i), SoftExtended(i), "int64 " << i);
    EXPECT_BITS(Hard(uint64_t(i)), SoftExtended(uint64_t(i)), "uint64 " << i);
    EXPECT_BITS(Hard(int32_t(i)), SoftExtended(int32_t(i)), "int32 " << i);
    EXPECT_BITS(Hard(int16_t(i)), SoftExtended(int16_t(i)), "int16 " << i);
  }
  for (int n = 0; n < 400000; ++n) {
    const uint64_t bits = values.Raw();
    double d;
    float f;
    std::memcpy(&d, &bits, sizeof d);
    const uint32_t low = uint32_t(bits);
    std::memcpy(&f, &low, sizeof f);
    EXPECT_BITS(Hard(d), SoftExtended(d), "double " << bits);
    EXPECT_BITS(Hard(f), SoftExtended(f), "float " << low);
  }
  for (double d :
       {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, DBL_MAX,
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::signaling_NaN()})
    EXPECT_BITS(Hard(d), SoftExtended(d), "double " << d);
}

TEST(SoftExtended, SineAndCosineMatchTheLibraryOnArgumentsOfEverySize) {
  Values values(1604);
  for (int n = 0; n < 300000; ++n) {
    SoftExtended a = values.Any();
    if (n % 2) {  // up to 2^40 in size, most often below 2^16
      const int exp = 16383 - 40 + int(values.Raw() % (n % 4 == 1 ? 56 : 80));
      a = SoftExtended::FromBits(uint16_t(exp | (values.Raw() & 0x8000)), values.Raw() | Top);
    }
    const Hard x = ToHard(a);
    EXPECT_BITS(sinl(x), real::Sin(a), "sin " << Bits(a));
    EXPECT_BITS(cosl(x), real::Cos(a), "cos " << Bits(a));
  }
}

// Each formula of the demo over all of its inputs, evaluated both ways: every value it gives
// (an array of them) bit for bit.
template <class F>
void ExpectFormula(const char* what, int from, int to, F formula) {
  for (int i = from; i <= to; ++i) {
    const auto want = formula(Hard(0), i);
    const auto got = formula(SoftExtended(0), i);
    for (size_t k = 0; k < want.size(); ++k)
      ASSERT_TRUE(Same(want[k], got[k])) << what << " value " << k << " at " << i << ": want "
                                         << Bits(ToSoft(want[k])) << " got " << Bits(got[k]);
  }
}

Hard Sine(Hard x) { return sinl(x); }
Hard Cosine(Hard x) { return cosl(x); }
Hard Abs(Hard x) { return std::fabs(x); }
SoftExtended Sine(SoftExtended x) { return real::Sin(x); }
SoftExtended Cosine(SoftExtended x) { return real::Cos(x); }
SoftExtended Abs(SoftExtended x) { return x.Abs(); }
template <class T>
T Pi() {
  if constexpr (std::is_same_v<T, Hard>) {
    return 3.141592653589793238462643383279502884L;
  } else {
    return T::FromBits(0x4000, 0xc90fdaa22168c235);
  }
}

TEST(SoftExtended, EveryArgumentOfTheDemosFormulasGivesTheLibrarysSineAndCosine) {
  // The sine table, the shade ramp and the quarter turns.
  ExpectFormula("table", 0, 2048, [](auto z, int i) {
    using T = decltype(z);
    return std::array<T, 2>{Sine(i * Pi<T>() / 1024), 63 * Sine(i * Pi<T>() / 255)};
  });
  ExpectFormula("quarters", 0, 256, [](auto z, int i) {
    using T = decltype(z);
    const T a = i / T(2) * Pi<T>();
    return std::array<T, 2>{Sine(a), Cosine(a)};
  });
  // The wobble over every 16-bit coordinate.
  ExpectFormula("wobble", -32768, 32767, [](auto z, int i) {
    using T = decltype(z);
    return std::array<T, 2>{Cosine(T(i) / 100 * Pi<T>()), Sine(T(i) / 140 * Pi<T>())};
  });
  // Tick and song-position driven sways, bobs and zooms (a scene runs under 10000 ticks).
  ExpectFormula("ticks", 0, 20000, [](auto z, int t) {
    using T = decltype(z);
    const T pi = Pi<T>();
    return std::array<T, 9>{
        Sine(T(t) / 10),         Sine(T(t) / 128 * pi), Cosine(T(t) / 412 * pi),
        Cosine(T(t) / 256 * pi), Cosine(t * pi / 63),   Cosine(t * pi / 127),
        Cosine(t * pi / 107),    Sine(t / T(64) * pi),  Cosine(t / T(130) * pi)};
  });
  // The height field's wave table: the fixed terms per column, then every column for each sum
  // p + q (2..267: p + i / 2 + q is exact, so the sum alone decides).
  ExpectFormula("wave terms", 0, 255, [](auto z, int i) {
    using T = decltype(z);
    const T pi = Pi<T>();
    return std::array<T, 4>{Cosine(i * pi / 32), Sine(i * pi / 16), Sine(i * pi / 8),
                            Cosine(i * pi / 54)};
  });
  ExpectFormula("wave", 0, 266 * 256 - 1, [](auto z, int n) {
    using T = decltype(z);
    const T pi = Pi<T>();
    const int i = n % 256, sum = 2 + n / 256;
    const int p = sum <= 257 ? 2 : sum - 255, q = sum - p;
    const T s = Sine((p + i / T(2) + q + 20 * Cosine(i * pi / 54)) * pi / 9);
    return std::array<T, 2>{s, -Abs(10 * Cosine(i * pi / 32) + 3) - Abs(8 * Sine(i * pi / 16)) -
                                   Abs(2 * Sine(i * pi / 8)) + 5 * s};
  });
}

}  // namespace

#endif

// The software results hashed, for machines without the x87 to compare with: the same inputs
// as here give these very bits on x86-64, where the tests above hold them against the hardware.
namespace {

uint64_t Fingerprint(int operations, int angles) {
  uint64_t h = 1469598103934665603u;  // FNV-1a over the result bits
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211u;
    }
  };
  auto mixValue = [&mix](real::SoftExtended v) {
    mix(v.Significand());
    mix(v.SignExponent());
  };
  std::mt19937_64 rng(1605);
  auto any = [&rng] {
    const uint64_t r0 = rng(), r1 = rng(), r2 = rng(), r3 = rng();
    const uint16_t e = uint16_t(r0 % 8 == 0 ? r1 % 0x8000 : 16383 - 70 + r1 % 141);
    const uint64_t top = uint64_t(1) << 63;
    return real::SoftExtended::FromBits(uint16_t(e | ((r3 & 1) << 15)), e ? r2 | top : r2 & ~top);
  };
  for (int n = 0; n < operations; ++n) {
    const real::SoftExtended a = any();
    const real::SoftExtended b = any();
    mixValue(a + b);
    mixValue(a - b);
    mixValue(a * b);
    mixValue(a / b);
    mixValue(a.Sqrt());
    mixValue(a.NearbyInt());
    mix(uint64_t(a.Round()));
    mix(uint64_t(a < b) | uint64_t(a == b) << 1);
    const double d = double(a);
    const float f = float(a);
    uint64_t db;
    uint32_t fb;
    std::memcpy(&db, &d, sizeof db);
    std::memcpy(&fb, &f, sizeof fb);
    mix(db);
    mix(fb);
  }
  for (int n = 0; n < angles; ++n) {
    const uint64_t r0 = rng(), r1 = rng();
    const real::SoftExtended a = real::SoftExtended::FromBits(
        uint16_t((16383 - 40 + r0 % 80) | ((r0 >> 32) & 0x8000)), r1 | (uint64_t(1) << 63));
    mixValue(real::Sin(a));
    mixValue(real::Cos(a));
  }
  return h;
}

TEST(SoftExtended, TheSameBitsOnEveryMachine) {
  EXPECT_EQ(Fingerprint(200000, 0), 0xdbac4643eb8cba7au);
  EXPECT_EQ(Fingerprint(0, 100000), 0xf9df85b4d1b4b788u);
}

}  // namespace
