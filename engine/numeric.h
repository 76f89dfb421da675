// The engine's number conversions: round to nearest, ties to even, in the default rounding mode.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>

namespace engine {

// Pi in extended precision.
inline constexpr long double Pi = 3.141592653589793238462643383279502884L;

// The library conversion (the reference of Round).
inline int64_t RoundReference(long double v) { return std::llrint(v); }

// Rounded to the nearest integer, ties to even (values far outside 64 bits are not expected).
// On x86-64 one x87 store in the current rounding mode, as the library does it, but inline:
// the same result for every input, the integer indefinite 0x8000000000000000 included.
inline int64_t Round(long double v) {
#if defined(__x86_64__) && defined(__GNUC__)
  int64_t r;
  asm("fistpll %0" : "=m"(r) : "t"(v) : "st");
  return r;
#else
  return RoundReference(v);
#endif
}
// The low 32 bits of the rounded value, read signed.
inline int32_t Round32(long double v) { return int32_t(uint32_t(uint64_t(Round(v)))); }
// The low 16 bits of the rounded value, read signed.
inline int16_t Round16(long double v) { return int16_t(uint16_t(uint64_t(Round(v)))); }

// 1 / d for d = 1 .. 1023 (entry 0 unused), correctly rounded doubles.
inline constexpr std::array<double, 1024> Reciprocals = [] {
  std::array<double, 1024> r{};
  for (int d = 1; d < 1024; ++d) r[size_t(d)] = 1.0 / d;
  return r;
}();

// n div d (the floor) for 1 <= d <= 65535, without a divide instruction for d < 1024. n x (1/d)
// in double lies within 2^-20 of n / d, nearer than any fraction j / d is to the next integer:
// its integer part is the quotient or one less, put right by the remainder.
inline uint32_t Quotient(uint32_t n, uint32_t d) {
  const double r = d < 1024 ? Reciprocals[d] : 1.0 / double(d);
  int64_t q = int64_t(double(n) * r);
  const int64_t rest = int64_t(n) - q * int64_t(d);
  q -= rest < 0;
  q += rest >= int64_t(d);
  return uint32_t(q);
}

}  // namespace engine
