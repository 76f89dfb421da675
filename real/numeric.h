// The demo's real type and its number conversions: round to nearest, ties to even.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "real/soft_extended.h"

namespace real {

// The demo's real arithmetic is x87 extended precision: 64-bit significand, round to nearest
// even. On x86-64 that is the machine's own long double; with DEMO_SOFT_EXTENDED (which the
// build sets wherever long double is another format) the same format in software, giving the
// same bits.
#if !defined(DEMO_SOFT_EXTENDED) && (!defined(__x86_64__) || LDBL_MANT_DIG != 64)
#error "long double is not the x87 extended type here: build with DEMO_SOFT_EXTENDED"
#endif
#if defined(DEMO_SOFT_EXTENDED)
using Extended = SoftExtended;
// Pi rounded to 64 bits.
inline constexpr Extended Pi = Extended::FromBits(0x4000, 0xc90fdaa22168c235);
inline Extended Fabs(Extended v) { return v.Abs(); }
inline Extended Sqrt(Extended v) { return v.Sqrt(); }
inline Extended NearbyInt(Extended v) { return v.NearbyInt(); }
// Rounded to the nearest integer, ties to even (values far outside 64 bits are not expected):
// as the x87 store, the integer indefinite 0x8000000000000000 for what does not fit.
inline int64_t Round(Extended v) { return v.Round(); }
#else
using Extended = long double;
// Pi in extended precision.
inline constexpr Extended Pi = 3.141592653589793238462643383279502884L;
inline Extended Sin(Extended v) { return std::sin(v); }
inline Extended Cos(Extended v) { return std::cos(v); }
inline Extended Fabs(Extended v) { return std::fabs(v); }
inline Extended Sqrt(Extended v) { return std::sqrt(v); }
inline Extended NearbyInt(Extended v) { return std::nearbyint(v); }

// The library conversion (the reference of Round).
inline int64_t RoundReference(Extended v) { return std::llrint(v); }

// Rounded to the nearest integer, ties to even (values far outside 64 bits are not expected).
// On x86-64 one x87 store in the current rounding mode, as the library does it, but inline:
// the same result for every input, the integer indefinite 0x8000000000000000 included.
inline int64_t Round(Extended v) {
#ifdef __GNUC__  // GNU inline assembly; this branch is x86-64 only
  int64_t r;
  asm("fistpll %0" : "=m"(r) : "t"(v) : "st");
  return r;
#else
  return RoundReference(v);
#endif
}
#endif
// The low 32 bits of the rounded value, read signed.
inline int32_t Round32(Extended v) { return int32_t(uint32_t(uint64_t(Round(v)))); }
// The low 16 bits of the rounded value, read signed.
inline int16_t Round16(Extended v) { return int16_t(uint16_t(uint64_t(Round(v)))); }

}  // namespace real
