// What the processor runs, for the fast passes that have a vector path beside their plain one.
#pragma once

// Whether this build holds AVX2 code: x86-64 with the GNU extensions (per-function targets and
// the builtins). The vector kernels are compiled under `#if ENGINE_AVX2`, and every call to one
// sits behind `if constexpr (engine::Avx2Build)` and HaveAvx2(); elsewhere only the plain twins
// exist. ENGINE_AVX2_TARGET marks a kernel and its declaration.
#if defined(__x86_64__) && defined(__GNUC__)
#define ENGINE_AVX2 1
#define ENGINE_AVX2_TARGET __attribute__((target("avx2")))
#else
#define ENGINE_AVX2 0
#define ENGINE_AVX2_TARGET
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

}  // namespace engine
