// The engine's number conversions: round to nearest, ties to even, in the default rounding mode.
#pragma once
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

}  // namespace engine
