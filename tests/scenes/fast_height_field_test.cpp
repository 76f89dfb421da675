// The fast height-field pass against its plain version, bit for bit: random blocks, the
// scene's jitters and any 16-bit jitter (both wraps of the source), on one core and shared out,
// and a target that is also the height or the shade block (the plain order decides).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "scenes/height_field.h"
#include "workers/workers.h"

namespace {

TEST(FastHeightField, MatchesThePlainPass) {
  std::mt19937 rng(1892);
  std::vector<uint8_t> heights(65536), shades(65536), lookup(65536), fast(65536);
  uint8_t wave[256];
  for (int round = 0; round < 60; ++round) {
    workers::SetParts(1 + round % workers::MaxParts);
    for (auto* b : {&heights, &shades, &lookup, &fast})
      for (auto& v : *b) v = uint8_t(rng());
    for (auto& w : wave) w = uint8_t(rng());
    std::vector<uint8_t> plain(fast);
    const auto jitter = uint16_t(round < 30 ? rng() % 10 + 320 * (rng() % 10) : rng());
    const auto k = uint8_t(rng()), r = uint8_t(rng());
    RenderHeightField(heights.data(), shades.data(), lookup.data(), fast.data(), wave, k, r,
                      jitter);
    RenderHeightFieldReference(heights.data(), shades.data(), lookup.data(), plain.data(), wave, k,
                               r, jitter);
    ASSERT_EQ(fast, plain) << "round " << round << ", jitter " << jitter;
  }
  workers::SetParts(0);
  for (int shared = 0; shared < 2; ++shared) {
    for (auto* b : {&heights, &shades})
      for (auto& v : *b) v = uint8_t(rng());
    std::vector<uint8_t> a = shared ? shades : heights, b = a;
    const std::vector<uint8_t>& other = shared ? heights : shades;
    for (uint16_t jitter : {uint16_t(7), uint16_t(2889), uint16_t(65000)}) {
      if (shared) {
        RenderHeightField(other.data(), a.data(), lookup.data(), a.data(), wave, 3, 5, jitter);
        RenderHeightFieldReference(other.data(), b.data(), lookup.data(), b.data(), wave, 3, 5,
                                   jitter);
      } else {
        RenderHeightField(a.data(), other.data(), lookup.data(), a.data(), wave, 3, 5, jitter);
        RenderHeightFieldReference(b.data(), other.data(), lookup.data(), b.data(), wave, 3, 5,
                                   jitter);
      }
      ASSERT_EQ(a, b) << (shared ? "shades" : "heights") << " as target, jitter " << jitter;
    }
  }
}

}  // namespace
