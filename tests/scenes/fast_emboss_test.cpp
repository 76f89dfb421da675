// The fast emboss pass against its plain version, bit for bit: random blocks and light offsets on
// one core and shared out, and the map written over its own relief or light.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "scenes/embossed_logo.h"
#include "workers/workers.h"

namespace {

TEST(FastEmboss, MatchesThePlainPass) {
  std::mt19937 rng(65);
  std::vector<uint8_t> relief(65536), light(65536), fast(65536), plain(65536);
  for (int round = 0; round < 30; ++round) {
    workers::SetParts(1 + round % workers::MaxParts);
    for (auto* b : {&relief, &light, &fast}) for (auto& v : *b) v = uint8_t(rng());
    plain = fast;
    const auto l = uint16_t(rng());
    EmbossPass(relief.data(), light.data(), fast.data(), l);
    EmbossPassReference(relief.data(), light.data(), plain.data(), l);
    ASSERT_EQ(fast, plain) << round;
  }
  workers::SetParts(0);
  // One block as relief and map, then as light and map: the plain order decides.
  for (int shared = 0; shared < 2; ++shared) {
    for (auto* b : {&relief, &light}) for (auto& v : *b) v = uint8_t(rng());
    std::vector<uint8_t> a = shared ? light : relief, b = a;
    const uint8_t* other = shared ? relief.data() : light.data();
    if (shared) {
      EmbossPass(other, a.data(), a.data(), 99);
      EmbossPassReference(other, b.data(), b.data(), 99);
    } else {
      EmbossPass(a.data(), other, a.data(), 99);
      EmbossPassReference(b.data(), other, b.data(), 99);
    }
    ASSERT_EQ(a, b) << shared;
  }
}

}  // namespace
