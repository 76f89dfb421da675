// The embossed logo ball scene: the emboss pass, the light position, one frame of the scene.
#include <gtest/gtest.h>

#include <vector>

#include "display/screen.h"
#include "engine/engine_state.h"
#include "host/run/run.h"
#include "opening_machine.h"
#include "platform/frame.h"
#include "scenes/embossed_logo.h"
#include "scenes/scenes.h"

namespace {

using namespace opening_test;

std::vector<uint8_t> Block() { return std::vector<uint8_t>(65536, 0); }

TEST(EmbossPass, ConstantReliefGivesTheLightTableShiftedByL) {
  auto relief = Block(), light = Block(), map = Block();
  for (auto& r : relief) r = 77;
  for (uint32_t i = 0; i < 65536; ++i) light[i] = uint8_t(i * 31 + (i >> 8) * 7);
  for (uint16_t l : {uint16_t(0), uint16_t(1), uint16_t(62592), uint16_t(65535)}) {
    SCOPED_TRACE("L " + std::to_string(l));
    map[0] = 0xEE;
    EmbossPass(relief.data(), light.data(), map.data(), l);
    EXPECT_EQ(map[0], 0xEE);  // offset 0 is not written
    for (uint32_t d = 1; d < 65536; ++d)
      ASSERT_EQ(map[d], light[uint16_t(d + l)]) << "d " << d;
  }
}

TEST(EmbossPass, FallingReliefCarriesIntoTheRow) {
  // Every 256-wide row falls by one per column: gx = -2 wraps to 254, gy = 0.
  auto relief = Block(), light = Block(), map = Block();
  for (uint32_t i = 0; i < 65536; ++i) relief[i] = uint8_t(200 - (i & 255));
  for (uint32_t i = 0; i < 65536; ++i) light[i] = uint8_t(i >> 8);  // the row of the lookup
  EmbossPass(relief.data(), light.data(), map.data(), 0);
  struct Case {
    uint16_t d;
    uint8_t row;
  };
  // 254 + d: the low byte's carry moves the lookup one row down, except where d's low byte < 2.
  const Case cases[] = {{0x1234, 0x13}, {0x1201, 0x12}, {0x1202, 0x13}, {0xFFFF, 0x00},
                        {0x0100, 0x01}, {0x01FF, 0x02}};
  for (const Case& c : cases) EXPECT_EQ(map[c.d], c.row) << "d " << c.d;
  for (uint32_t d = 1; d < 65536; ++d) ASSERT_EQ(map[d], uint8_t(uint16_t(d + 254) >> 8));
}

TEST(EmbossPass, VerticalGradientIsTheHighByte) {
  // Each row 3 above the one before: gy = 6, gx = 0 except across the row seam.
  auto relief = Block(), light = Block(), map = Block();
  for (uint32_t i = 0; i < 65536; ++i) relief[i] = uint8_t(3 * (i >> 8));
  for (uint32_t i = 0; i < 65536; ++i) light[i] = uint8_t(i >> 8);
  EmbossPass(relief.data(), light.data(), map.data(), 0);
  EXPECT_EQ(map[0x4080], 0x46);  // row 0x40 + 6
  EXPECT_EQ(map[0x0080], 0x06);
}

TEST(EmbossLight, PositionFollowsTheSong) {
  struct Case {
    int32_t p;
    uint16_t l;
  };
  // p = 0: u = 128, v = 128 - 140 = -12, so L = -12 * 256 + 128 wraps to 62592.
  // p = 32: u = -12 borrows from the row part; p = 130: v = 268 wraps past 65535.
  const Case cases[] = {{0, 62592}, {32, 28 * 256 - 12}, {64, 125 * 256 + 128},
                        {130, 268 * 256 + 114 - 65536}};
  for (const Case& c : cases) EXPECT_EQ(EmbossLightOffset(c.p), c.l) << "p " << c.p;
}

class EmbossScene : public Machine {};

TEST_F(EmbossScene, OneFrameWithAKeyWaiting) {
  StartEngine();
  WriteSquare("kule", 60);
  uint8_t* noise = platform::SegPtr(NoiseSeg);
  for (uint32_t i = 0; i < 65536; ++i) noise[i] = uint8_t((i * 5) ^ (i >> 7));
  platform::keyboard::TypeAhead("x");
  const uint64_t frames = host::run::FrameCount();
  EmbossedLogoScene(27);
  EXPECT_EQ(host::run::FrameCount(), frames + 1);
  EXPECT_TRUE(platform::keyboard::KeyPressed());  // the key is not read
  for (uint8_t level : RowFadeLevels) {
    EXPECT_GE(level, 44);
    EXPECT_LE(level, 63);
  }
  EXPECT_EQ(FarDepth, -50);
  EXPECT_EQ(Perspective, 32);
  EXPECT_FALSE(DrawPosFaces);
  EXPECT_FALSE(SceneObject.PointX.Allocated());
  // Song position 0: the map in PicSeg is the smoothed relief embossed with L = 62592.
  std::vector<uint8_t> expect(65536, 0);
  expect[0] = platform::SegPtr(PicSeg)[0];
  EmbossPass(noise, platform::SegPtr(LightMap.Seg), expect.data(), 62592);
  EXPECT_EQ(std::memcmp(expect.data(), platform::SegPtr(PicSeg), 65536), 0);
  // The frame went to the screen; the work buffer holds the same picture.
  EXPECT_EQ(std::memcmp(platform::SegPtr(WorkSeg), Screen(), 64000), 0);
}

}  // namespace
