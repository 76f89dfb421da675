// The x87 extended real in software: sign, 15-bit exponent, 64-bit significand with its explicit
// integer bit; + - * / and the square root rounded to nearest, ties to even, to 64 bits, as the
// coprocessor does it in its default control word (precision control extended, every exception
// masked). The same bits on every machine, whatever its own hardware reals are.
#pragma once
#include <bit>
#include <cstdint>
#include <type_traits>

namespace real {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;
  // Integers up to 64 bits are exact, as fild loads them.
  template <class T>
  requires std::is_integral_v<T>
  constexpr SoftExtended(T v) {  // NOLINT: converts like the built-in type
    if constexpr (std::is_signed_v<T>) {
      *this = FromInteger(v < 0, v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(int64_t(v)));
    } else {
      *this = FromInteger(false, uint64_t(v));
    }
  }
  // Singles and doubles are exact too (a signalling NaN comes out quiet, as fld makes it).
  SoftExtended(float v);   // NOLINT
  SoftExtended(double v);  // NOLINT

  // The sign and exponent word and the significand, as the ten bytes hold them.
  static constexpr SoftExtended FromBits(uint16_t signExponent, uint64_t significand) {
    SoftExtended r;
    r.se_ = signExponent;
    r.m_ = significand;
    return r;
  }
  constexpr uint16_t SignExponent() const { return se_; }
  constexpr uint64_t Significand() const { return m_; }

  // To a single or double: rounded to nearest, ties to even (fst). To an integer type: truncated
  // toward zero through 64 bits; out of range gives the integer indefinite 0x8000000000000000.
  template <class T>
  requires std::is_arithmetic_v<T>
  explicit operator T() const {
    if constexpr (std::is_same_v<T, float>) {
      return ToFloat();
    } else if constexpr (std::is_floating_point_v<T>) {
      return T(ToDouble());
    } else if constexpr (std::is_same_v<T, bool>) {
      return !IsZero();
    } else {
      return T(Truncate());
    }
  }

  friend SoftExtended operator+(SoftExtended a, SoftExtended b) { return Add(a, b, false); }
  friend SoftExtended operator-(SoftExtended a, SoftExtended b) { return Add(a, b, true); }
  friend SoftExtended operator*(SoftExtended a, SoftExtended b) { return Mul(a, b); }
  friend SoftExtended operator/(SoftExtended a, SoftExtended b) { return Div(a, b); }
  // fchs: the sign flips, NaNs included.
  friend constexpr SoftExtended operator-(SoftExtended a) {
    return FromBits(uint16_t(a.se_ ^ 0x8000), a.m_);
  }
  friend constexpr SoftExtended operator+(SoftExtended a) { return a; }
  SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
  SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

  // Ordered comparisons; a NaN is unordered with everything, +0 equals -0.
  friend bool operator==(SoftExtended a, SoftExtended b) { return Compare(a, b) == 0; }
  friend bool operator!=(SoftExtended a, SoftExtended b) { return Compare(a, b) != 0; }
  friend bool operator<(SoftExtended a, SoftExtended b) { return Compare(a, b) == -1; }
  friend bool operator>(SoftExtended a, SoftExtended b) { return Compare(a, b) == 1; }
  friend bool operator<=(SoftExtended a, SoftExtended b) {
    const int c = Compare(a, b);
    return c == -1 || c == 0;
  }
  friend bool operator>=(SoftExtended a, SoftExtended b) {
    const int c = Compare(a, b);
    return c == 1 || c == 0;
  }

  constexpr bool SignBit() const { return (se_ & 0x8000) != 0; }
  constexpr bool IsZero() const { return (se_ & 0x7fff) == 0 && m_ == 0; }

  // fabs: the sign cleared.
  constexpr SoftExtended Abs() const { return FromBits(uint16_t(se_ & 0x7fff), m_); }
  // fsqrt, correctly rounded; the square root of a negative number is the real indefinite.
  SoftExtended Sqrt() const;
  // frndint: the nearest integer, ties to even, as an extended value (the sign of zero kept).
  SoftExtended NearbyInt() const;
  // fistp of 64 bits: the nearest integer, ties to even; NaNs, infinities and values out of
  // range give the integer indefinite 0x8000000000000000.
  int64_t Round() const;
  // fisttp of 64 bits: toward zero, the same indefinite.
  int64_t Truncate() const;

 private:
  static constexpr SoftExtended FromInteger(bool negative, uint64_t magnitude) {
    if (magnitude == 0) return FromBits(negative ? 0x8000 : 0, 0);
    const int shift = std::countl_zero(magnitude);
    return FromBits(uint16_t((negative ? 0x8000 : 0) | (16383 + 63 - shift)), magnitude << shift);
  }
  static SoftExtended Add(SoftExtended a, SoftExtended b, bool subtract);
  static SoftExtended Mul(SoftExtended a, SoftExtended b);
  static SoftExtended Div(SoftExtended a, SoftExtended b);
  // -1, 0, 1 for less, equal, greater; 2 for unordered.
  static int Compare(SoftExtended a, SoftExtended b);
  float ToFloat() const;
  double ToDouble() const;

  uint64_t m_ = 0;
  uint16_t se_ = 0;
};

// sinl and cosl as glibc computes them on x86-64 (extended-precision kernels over a table of 83
// breakpoints, the argument reduced by pi / 2 in doubles), bit for bit.
SoftExtended Sin(SoftExtended x);
SoftExtended Cos(SoftExtended x);

}  // namespace real
