// The fast pair blends against their plain versions, bit for bit, on random buffers: three
// apart, or one buffer named twice or three times.
#include <array>
#include <cstring>
#include <random>

#include "engine/effects.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using FastBlends = EngineTest;

TEST_F(FastBlends, AverageAndSwapMatchThePlainPasses) {
  const std::array<Seg, 3> blocks = {platform::GetMem(64000), platform::GetMem(64000),
                                     platform::GetMem(64000)};
  const Seg x = blocks[0], y = blocks[1], z = blocks[2];
  // Each row names the two sources and then the target. The swap uses just the first and third, so
  // {x, y, x} runs it in place.
  const std::array<std::array<Seg, 3>, 6> cases = {{
      {x, y, z}, {x, y, x}, {x, y, y}, {x, x, x}, {x, x, z}, {z, x, y},
  }};
  std::array<std::vector<uint8_t>, 3> saved, fast;
  // Copies all 65536 bytes behind each segment, not just the 64000 of the picture, so a write past
  // the picture's end shows up too.
  auto save = [&](std::array<std::vector<uint8_t>, 3>& to) {
    for (int i = 0; i < 3; ++i) {
      const uint8_t* p = platform::SegPtr(blocks[size_t(i)]);
      to[size_t(i)].assign(p, p + 65536);
    }
  };
  auto restore = [&] {
    for (int i = 0; i < 3; ++i)
      std::memcpy(platform::SegPtr(blocks[size_t(i)]), saved[size_t(i)].data(), 65536);
  };
  // A fixed seed makes a failing round repeat exactly.
  std::mt19937 rng(7100);
  for (const auto& c : cases) {
    for (int round = 0; round < 8; ++round) {
      for (Seg s : blocks) {
        uint8_t* p = platform::SegPtr(s);
        for (int i = 0; i < 65536; ++i) p[i] = uint8_t(rng());
      }
      save(saved);
      AverageBuffers(c[0], c[1], c[2]);
      save(fast);
      // The fast pass may have overwritten one of its own sources, so the plain pass needs the
      // saved bytes back.
      restore();
      AverageBuffersReference(c[0], c[1], c[2]);
      // All three blocks are compared, which also catches a pass that changes a source it should
      // only read.
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(std::memcmp(fast[size_t(i)].data(), platform::SegPtr(blocks[size_t(i)]), 65536),
                  0) << "average, block " << i;

      restore();
      SwapPairsCopy(c[0], c[2]);
      save(fast);
      restore();
      SwapPairsCopyReference(c[0], c[2]);
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(std::memcmp(fast[size_t(i)].data(), platform::SegPtr(blocks[size_t(i)]), 65536),
                  0) << "swap, block " << i;
    }
  }
}

}  // namespace
}  // namespace enginetest
