// What the processor runs, for the fast passes that have a vector path beside their plain one.
#pragma once

namespace engine {

// Whether AVX2 code may run here (asked once); false where there is no such code.
inline bool HaveAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

}  // namespace engine
