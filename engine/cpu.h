// What the processor runs, for the fast passes that have a vector path beside their plain one.
#pragma once

// Whether this build holds AVX2 code: x86-64 with the GNU extensions (per-function targets and
// the builtins). The vector kernels are compiled under `#if ENGINE_AVX2`, and every call to one
// sits behind `if constexpr (engine::Avx2Build)` and HaveAvx2(); elsewhere only the plain twins
// exist. ENGINE_AVX2_TARGET marks a kernel and its declaration.
#if defined(__x86_64__) && defined(__GNUC__)
#define ENGINE_AVX2 1
#define ENGINE_AVX2_TARGET __attribute__((target("avx2")))
// AVX-512 with byte and word lanes, 128/256-bit forms and the doubleword/quadword extras: the
// kernels that write a span or a band of rows under a mask (Zen 4, Ice Lake and later).
#define ENGINE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#include <cpuid.h>
#else
#define ENGINE_AVX2 0
#define ENGINE_AVX2_TARGET
#define ENGINE_AVX512_TARGET
#endif

namespace engine {

inline constexpr bool Avx2Build = ENGINE_AVX2;

// Whether AVX2 code may run here (asked once); false where the build has none.
inline bool HaveAvx2() {
#if ENGINE_AVX2
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

// Whether AVX-512 (F, BW, VL, DQ) code may run here (asked once): the processor has it and the
// operating system saves the opmask and all of the ZMM registers (XCR0 bits 1, 2, 5, 6, 7, read
// by XGETBV once CPUID says the system enabled it). False where the build has no AVX2 code.
inline bool HaveAvx512() {
#if ENGINE_AVX2
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 0xE6u) != 0xE6u) return false;
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  }();
  return yes;
#else
  return false;
#endif
}

}  // namespace engine
