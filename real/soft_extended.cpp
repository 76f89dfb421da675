// The x87 extended real in software: unpacking, rounding to 64 bits, the four operations, the
// square root, the integer and the single and double conversions.
#include "real/soft_extended.h"

#include <bit>
#include <cstring>
#include <utility>

namespace real {

namespace {

using U128 = unsigned __int128;

// The bits of a value as another type of the same size (std::bit_cast, which not every library
// of the targets has yet).
template <class To, class From>
To BitCast(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

constexpr int Bias = 16383;
constexpr uint64_t Top = uint64_t(1) << 63;
// The real indefinite: what an invalid operation gives with the exception masked.
constexpr SoftExtended Indefinite = SoftExtended::FromBits(0xffff, 0xc000000000000000);

enum class Kind { Zero, Finite, Infinite, NaN, Invalid };

Kind Classify(SoftExtended v) {
  const unsigned e = v.SignExponent() & 0x7fff;
  const uint64_t m = v.Significand();
  if (e == 0x7fff) {
    if (!(m & Top)) return Kind::Invalid;  // pseudo-infinity, pseudo-NaN
    return (m << 1) == 0 ? Kind::Infinite : Kind::NaN;
  }
  if (e == 0) return m == 0 ? Kind::Zero : Kind::Finite;  // denormal, pseudo-denormal
  return (m & Top) ? Kind::Finite : Kind::Invalid;        // unnormal
}

// A finite non-zero value as sig x 2^(exp - Bias - 63) with the top bit of sig set; exp may
// drop below 1 for a denormal.
struct Unpacked {
  bool negative;
  int32_t exp;
  uint64_t sig;
};

Unpacked Unpack(SoftExtended v) {
  Unpacked u{v.SignBit(), int32_t(v.SignExponent() & 0x7fff), v.Significand()};
  if (u.exp == 0) {  // denormals count with the exponent of the smallest normal
    u.exp = 1;
    const int shift = std::countl_zero(u.sig);
    u.sig <<= shift;
    u.exp -= shift;
  }
  return u;
}

constexpr uint16_t SignWord(bool negative) { return negative ? 0x8000 : 0; }

SoftExtended Infinity(bool negative) {
  return SoftExtended::FromBits(SignWord(negative) | 0x7fff, Top);
}
SoftExtended Zero(bool negative) { return SoftExtended::FromBits(SignWord(negative), 0); }

// Shifts right, the bits shifted out kept as one sticky bit in bit 0.
U128 ShiftRightJam(U128 x, int shift) {
  if (shift <= 0) return x;
  if (shift >= 128) return x != 0;
  const bool lost = (x & ((U128(1) << shift) - 1)) != 0;
  return (x >> shift) | U128(lost);
}

// The value (sig + rest / 2^64) x 2^(exp - Bias - 63), sig normalised, rounded to nearest even;
// a tiny result is denormalised first and rounded once, an overflow gives the infinity.
SoftExtended Pack(bool negative, int32_t exp, uint64_t sig, uint64_t rest) {
  if (exp < 1) {
    const U128 x = ShiftRightJam((U128(sig) << 64) | rest, 1 - exp);
    sig = uint64_t(x >> 64);
    rest = uint64_t(x);
    exp = 0;
  }
  if (rest > Top || (rest == Top && (sig & 1))) {
    ++sig;
    if (sig == 0) {  // carried out of the significand
      sig = Top;
      ++exp;
    } else if (exp == 0 && (sig & Top)) {  // a denormal rounded up to the smallest normal
      exp = 1;
    }
  }
  if (exp >= 0x7fff) return Infinity(negative);
  return SoftExtended::FromBits(uint16_t(SignWord(negative) | exp), sig);
}

// A NaN operand's result: quieted; of two NaNs the quiet one, else the larger significand.
SoftExtended PropagateNaN(SoftExtended a, SoftExtended b) {
  const Kind ka = Classify(a), kb = Classify(b);
  if (ka == Kind::Invalid || kb == Kind::Invalid) return Indefinite;
  auto quiet = [](SoftExtended v) {
    return SoftExtended::FromBits(v.SignExponent(), v.Significand() | (Top >> 1));
  };
  if (ka == Kind::NaN && kb == Kind::NaN) {
    const bool qa = a.Significand() & (Top >> 1), qb = b.Significand() & (Top >> 1);
    if (qa != qb) return qa ? a : b;
    const uint64_t ma = a.Significand(), mb = b.Significand();
    if (ma != mb) return quiet(ma > mb ? a : b);
    return quiet(a.SignBit() ? b : a);
  }
  return quiet(ka == Kind::NaN ? a : b);
}

}  // namespace

SoftExtended::SoftExtended(double v) {
  const uint64_t bits = BitCast<uint64_t>(v);
  const bool negative = bits >> 63;
  const int exp = int((bits >> 52) & 0x7ff);
  const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  if (exp == 0x7ff) {
    *this =
        FromBits(SignWord(negative) | 0x7fff, frac == 0 ? Top : Top | (Top >> 1) | (frac << 11));
  } else if (exp == 0) {
    if (frac == 0) {
      *this = Zero(negative);
    } else {
      const int shift = std::countl_zero(frac);
      *this = FromBits(uint16_t(SignWord(negative) | (Bias + 63 - 1074 - shift)), frac << shift);
    }
  } else {
    *this = FromBits(uint16_t(SignWord(negative) | (exp - 1023 + Bias)), Top | (frac << 11));
  }
}

SoftExtended::SoftExtended(float v) : SoftExtended(double(v)) {}  // exact

namespace {

// Rounds to a binary format of `bits` significand bits (hidden one included) and the given
// exponent bias; the result's bits as sign, biased exponent, fraction.
template <int Bits, int FormatBias, int ExpBits>
uint64_t ToBinary(SoftExtended v) {
  constexpr int FracBits = Bits - 1;
  constexpr uint64_t MaxExp = (uint64_t(1) << ExpBits) - 1;
  const uint64_t sign = uint64_t(v.SignBit()) << (FracBits + ExpBits);
  switch (Classify(v)) {
    case Kind::Zero:
      return sign;
    case Kind::Infinite:
      return sign | (MaxExp << FracBits);
    case Kind::NaN:
      return sign | (MaxExp << FracBits) | (uint64_t(1) << (FracBits - 1)) |
             ((v.Significand() << 1) >> (64 - FracBits));
    case Kind::Invalid:  // the indefinite
      return (uint64_t(1) << (FracBits + ExpBits)) | (MaxExp << FracBits) |
             (uint64_t(1) << (FracBits - 1));
    case Kind::Finite:
      break;
  }
  const Unpacked u = Unpack(v);
  const int64_t biased = int64_t(u.exp) - Bias + FormatBias;
  if (biased >= int64_t(MaxExp)) return sign | (MaxExp << FracBits);
  // Keep Bits bits (fewer for a denormal), the rest rounds.
  const int shift = 64 - Bits + (biased < 1 ? int(1 - biased) : 0);
  const U128 x = ShiftRightJam(U128(u.sig) << 64, shift);
  uint64_t mant = uint64_t(x >> 64);
  const uint64_t rest = uint64_t(x);
  if (rest > Top || (rest == Top && (mant & 1))) ++mant;
  // The hidden one adds one to the exponent field: a carry or a denormal rounded up to the
  // smallest normal land right, an overflow lands on the infinity.
  const uint64_t field = biased < 1 ? 0 : uint64_t(biased - 1);
  return sign | ((field << FracBits) + mant);
}

}  // namespace

float SoftExtended::ToFloat() const {
  return BitCast<float>(uint32_t(ToBinary<24, 127, 8>(*this)));
}

double SoftExtended::ToDouble() const { return BitCast<double>(ToBinary<53, 1023, 11>(*this)); }

SoftExtended SoftExtended::Add(SoftExtended a, SoftExtended b, bool subtract) {
  const Kind ka = Classify(a), kb = Classify(b);
  if (ka == Kind::NaN || kb == Kind::NaN || ka == Kind::Invalid || kb == Kind::Invalid)
    return PropagateNaN(a, b);
  if (subtract) b = -b;
  if (ka == Kind::Infinite)
    return kb == Kind::Infinite && a.SignBit() != b.SignBit() ? Indefinite : a;
  if (kb == Kind::Infinite) return b;
  if (ka == Kind::Zero) return kb == Kind::Zero ? Zero(a.SignBit() && b.SignBit()) : b;
  if (kb == Kind::Zero) return a;
  Unpacked x = Unpack(a), y = Unpack(b);
  if (x.exp < y.exp || (x.exp == y.exp && x.sig < y.sig)) std::swap(x, y);
  const U128 big = U128(x.sig) << 64;
  const U128 small = ShiftRightJam(U128(y.sig) << 64, x.exp - y.exp);
  int32_t exp = x.exp;
  U128 s;
  if (x.negative == y.negative) {
    s = big + small;
    if (s < big) {  // carried past bit 127
      s = ShiftRightJam(s, 1) | (U128(1) << 127);
      ++exp;
    }
  } else {
    s = big - small;
    if (s == 0) return Zero(false);
    const uint64_t hi = uint64_t(s >> 64);
    const int shift = hi ? std::countl_zero(hi) : 64 + std::countl_zero(uint64_t(s));
    s <<= shift;
    exp -= shift;
  }
  return Pack(x.negative, exp, uint64_t(s >> 64), uint64_t(s));
}

SoftExtended SoftExtended::Mul(SoftExtended a, SoftExtended b) {
  const Kind ka = Classify(a), kb = Classify(b);
  if (ka == Kind::NaN || kb == Kind::NaN || ka == Kind::Invalid || kb == Kind::Invalid)
    return PropagateNaN(a, b);
  const bool negative = a.SignBit() != b.SignBit();
  if (ka == Kind::Infinite || kb == Kind::Infinite)
    return ka == Kind::Zero || kb == Kind::Zero ? Indefinite : Infinity(negative);
  if (ka == Kind::Zero || kb == Kind::Zero) return Zero(negative);
  const Unpacked x = Unpack(a), y = Unpack(b);
  U128 p = U128(x.sig) * y.sig;
  int32_t exp = x.exp + y.exp - Bias + 1;
  if (!(p >> 127)) {
    p <<= 1;
    --exp;
  }
  return Pack(negative, exp, uint64_t(p >> 64), uint64_t(p));
}

SoftExtended SoftExtended::Div(SoftExtended a, SoftExtended b) {
  const Kind ka = Classify(a), kb = Classify(b);
  if (ka == Kind::NaN || kb == Kind::NaN || ka == Kind::Invalid || kb == Kind::Invalid)
    return PropagateNaN(a, b);
  const bool negative = a.SignBit() != b.SignBit();
  if (ka == Kind::Infinite) return kb == Kind::Infinite ? Indefinite : Infinity(negative);
  if (kb == Kind::Infinite) return Zero(negative);
  if (kb == Kind::Zero) return ka == Kind::Zero ? Indefinite : Infinity(negative);
  if (ka == Kind::Zero) return Zero(negative);
  const Unpacked x = Unpack(a), y = Unpack(b);
  const U128 n = U128(x.sig) << 64;
  const U128 q = n / y.sig;
  const uint64_t r = uint64_t(n % y.sig);
  if (q >> 64) {  // 65 quotient bits: the last one is the half
    const uint64_t rest = (uint64_t(q) & 1) << 63 | uint64_t(r != 0);
    return Pack(negative, x.exp - y.exp + Bias, uint64_t(q >> 1), rest);
  }
  const U128 n2 = U128(r) << 64;  // the next 64 quotient bits, the remainder sticky
  const uint64_t rest = uint64_t(n2 / y.sig) | uint64_t(n2 % y.sig != 0);
  return Pack(negative, x.exp - y.exp + Bias - 1, uint64_t(q), rest);
}

int SoftExtended::Compare(SoftExtended a, SoftExtended b) {
  const Kind ka = Classify(a), kb = Classify(b);
  if (ka == Kind::NaN || kb == Kind::NaN || ka == Kind::Invalid || kb == Kind::Invalid) return 2;
  if (ka == Kind::Zero && kb == Kind::Zero) return 0;
  // Sign and magnitude: the magnitude orders as (exponent, significand).
  auto key = [](SoftExtended v, Kind k) -> U128 {
    if (k == Kind::Zero) return 0;
    const Unpacked u = Unpack(v);
    return (U128(uint32_t(u.exp + 64)) << 64) | u.sig;
  };
  const U128 x = key(a, ka), y = key(b, kb);
  const bool na = a.SignBit() && ka != Kind::Zero, nb = b.SignBit() && kb != Kind::Zero;
  if (na != nb) return na ? -1 : 1;
  if (x == y) return 0;
  return (x < y) != na ? -1 : 1;
}

SoftExtended SoftExtended::Sqrt() const {
  switch (Classify(*this)) {
    case Kind::Zero:
      return *this;
    case Kind::NaN:
      return PropagateNaN(*this, *this);
    case Kind::Invalid:
      return Indefinite;
    case Kind::Infinite:
      return SignBit() ? Indefinite : *this;
    case Kind::Finite:
      break;
  }
  if (SignBit()) return Indefinite;
  const Unpacked u = Unpack(*this);
  // sig x 2^k, k made even by the shift into 128 bits; the root then has 64 bits.
  const int32_t k = u.exp - Bias - 63;
  const int shift = (k & 1) ? 63 : 64;
  U128 n = U128(u.sig) << shift;
  U128 rem = 0, root = 0;
  for (int i = 0; i < 64; ++i) {  // two bits of n per root bit
    rem = (rem << 2) | (n >> 126);
    n <<= 2;
    root <<= 1;
    const U128 trial = (root << 1) | 1;
    if (rem >= trial) {
      rem -= trial;
      root |= 1;
    }
  }
  // rem = n - root^2; above root means past root + 1/2 (a root is never a half).
  const uint64_t rest = rem > root ? Top | 1 : uint64_t(rem != 0);
  return Pack(false, (k - shift) / 2 + Bias + 63, uint64_t(root), rest);
}

SoftExtended SoftExtended::NearbyInt() const {
  switch (Classify(*this)) {
    case Kind::Zero:
    case Kind::Infinite:
      return *this;
    case Kind::NaN:
      return PropagateNaN(*this, *this);
    case Kind::Invalid:
      return Indefinite;
    case Kind::Finite:
      break;
  }
  const Unpacked u = Unpack(*this);
  const int32_t e = u.exp - Bias;  // value = sig x 2^(e - 63)
  if (e >= 63) return *this;
  if (e < 0) {  // below 1: 0, or 1 above a half
    return e == -1 && u.sig > Top ? FromBits(SignWord(u.negative) | Bias, Top) : Zero(u.negative);
  }
  const int drop = 63 - e;
  uint64_t whole = u.sig >> drop;
  const uint64_t frac = u.sig << (64 - drop);
  if (frac > Top || (frac == Top && (whole & 1))) ++whole;
  if (whole >> (64 - drop)) return FromBits(uint16_t(SignWord(u.negative) | (u.exp + 1)), Top);
  return FromBits(uint16_t(SignWord(u.negative) | u.exp), whole << drop);
}

int64_t SoftExtended::Round() const {
  constexpr int64_t IntegerIndefinite = INT64_MIN;
  const Kind k = Classify(*this);
  if (k == Kind::Zero) return 0;
  if (k != Kind::Finite) return IntegerIndefinite;
  const Unpacked u = Unpack(*this);
  const int32_t e = u.exp - Bias;
  if (e >= 63) return IntegerIndefinite;  // -2^63 itself has the same bits
  uint64_t whole;
  if (e < 0) {
    whole = e == -1 && u.sig > Top;
  } else {
    const int drop = 63 - e;
    whole = u.sig >> drop;
    const uint64_t frac = drop == 64 ? u.sig : u.sig << (64 - drop);
    if (frac > Top || (frac == Top && (whole & 1))) ++whole;
  }
  if (whole >> 63) return IntegerIndefinite;
  return u.negative ? -int64_t(whole) : int64_t(whole);
}

int64_t SoftExtended::Truncate() const {
  constexpr int64_t IntegerIndefinite = INT64_MIN;
  const Kind k = Classify(*this);
  if (k == Kind::Zero) return 0;
  if (k != Kind::Finite) return IntegerIndefinite;
  const Unpacked u = Unpack(*this);
  const int32_t e = u.exp - Bias;
  if (e < 0) return 0;
  if (e >= 63) return IntegerIndefinite;
  const uint64_t whole = u.sig >> (63 - e);
  return u.negative ? -int64_t(whole) : int64_t(whole);
}

}  // namespace real
