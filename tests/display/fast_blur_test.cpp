// The fast blur against its plain version, bit for bit, on random blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/screen.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

TEST(FastBlur, MatchesThePlainPassOnRandomBlocks) {
  platform::console::SetEcho(false);
  platform::ResetHeap();
  platform::SetHeapBudget(platform::DefaultHeapBytes);
  const Seg fast = platform::GetMem(65535), plain = platform::GetMem(65535);
  std::mt19937 rng(71);
  for (int round = 0; round < 40; ++round) {
    // Full-range noise, then mostly flat blocks with rare spikes (long carries of equal sums).
    uint8_t* f = platform::SegPtr(fast);
    for (int i = 0; i < 65536; ++i)
      f[i] = round < 20 ? uint8_t(rng()) : uint8_t(rng() % 97 == 0 ? rng() : 200 + round);
    std::memcpy(platform::SegPtr(plain), f, 65536);
    BlurBuffer(fast);
    BlurBufferReference(plain);
    ASSERT_EQ(std::memcmp(platform::SegPtr(fast), platform::SegPtr(plain), 65536), 0) << round;
  }
}

}  // namespace
