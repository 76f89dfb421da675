// The kept wave tables against the formula worked out anew, for every p and q the scene can
// pass and random pairs beyond.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "scenes/height_field.h"

namespace {

TEST(FastWaveTable, MatchesTheFormulaForEveryPair) {
  std::mt19937 rng(3);
  auto check = [](uint8_t p, uint8_t q) {
    uint8_t fast[256], plain[256];
    MakeWaveTable(p, q, fast);
    MakeWaveTableReference(p, q, plain);
    return std::memcmp(fast, plain, 256) == 0;
  };
  for (int p = 2; p <= 12; ++p)
    for (int q = 0; q < 256; ++q) ASSERT_TRUE(check(uint8_t(p), uint8_t(q))) << p << "," << q;
  for (int i = 0; i < 3000; ++i) {
    const auto p = uint8_t(rng()), q = uint8_t(rng());
    ASSERT_TRUE(check(p, q)) << int(p) << "," << int(q);
  }
}

}  // namespace
