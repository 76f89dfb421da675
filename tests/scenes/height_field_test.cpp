// The height-field scene: the lookup table, the wave table, the jittered sources, the render and
// the scene with short or missing data files.
#include <gtest/gtest.h>

#include <vector>

#include "display/screen.h"
#include "engine/engine_state.h"
#include "host/run/run.h"
#include "opening_machine.h"
#include "platform/frame.h"
#include "scenes/height_field.h"
#include "scenes/scenes.h"

namespace {

using namespace opening_test;

// Checks the height-field scene from its tables up to whole runs. For each pixel a render reads a
// height and a shade at the jittered offset; the height picks the wave value and the lookup
// column, while shade, wave and shift add up to the lookup row. The random seed is global, so the
// tests that need known noise set it first. The scene tests run the full loop and then look at the
// engine's shared buffers and settings.
TEST(HeightLookup, RowsPlusNoiseAboveBlackRows) {
  platform::SetRandSeed(99);
  // Prefilled with 0xEE so that a black row has to be written as 0 and cannot pass by being left
  // alone.
  std::vector<uint8_t> map(65536, 0xEE);
  FillHeightLookup(map.data());
  EXPECT_EQ(platform::RandSeed(), SeedAfter(99, 65536));  // one draw for every byte
  platform::SetRandSeed(99);
  for (uint32_t r = 0; r < 256; ++r) {
    for (uint32_t c = 0; c < 256; ++c) {
      // Drawn outside the comparison, also for the black rows, to stay in step with the fill. Row
      // 127 can reach 127 + 9 = 136, so the sum always fits a byte.
      const uint16_t noise = platform::Random(10);
      ASSERT_EQ(map[r * 256 + c], r > 127 ? 0 : r + noise) << r << "," << c;
    }
  }
}

TEST(HeightWave, ValuesStayWithinTheirRange) {
  uint8_t wave[256];
  for (uint8_t p : {uint8_t(2), uint8_t(7), uint8_t(12)}) {
    for (int q = 0; q < 256; q += 37) {
      MakeWaveTable(p, uint8_t(q), wave);
      for (int i = 0; i < 256; ++i) {
        // The table stores signed values in bytes: -28 is held as 228.
        const int v = int8_t(wave[i]);
        ASSERT_GE(v, -28) << int(p) << " " << q << " " << i;
        ASSERT_LE(v, 5);
      }
    }
  }
  // i = 0, p + q = 7: -13 + 5 sin(27 pi / 9) = -13 + 0 = -13.
  MakeWaveTable(7, 0, wave);
  EXPECT_EQ(int8_t(wave[0]), -13);
}

TEST(HeightSource, JitterOffsets) {
  struct Case {
    uint16_t d, jitter, source;
  };
  // Two wraps follow each other. 62646 + 2889 = 65535 lies past the 64000 data bytes and becomes
  // 1535; 63999 + 2889 = 66888 first wraps at 65536 and gives 1352.
  const Case cases[] = {
      {1, 0, 1},         {63999, 0, 63999},    {100, 2889, 2989},   {61110, 2889, 63999},
      {61111, 2889, 0},  // past the data files: the data continued from the start
      {62646, 2889, 1535}, {62647, 2889, 0},   // the 16-bit wrap
      {63999, 2889, 1352}, {63000, 9, 63009},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HeightSource(c.d, c.jitter), c.source) << c.d << " + " << c.jitter;
}

class HeightRender : public ::testing::Test {
 protected:
  std::vector<uint8_t> heights = std::vector<uint8_t>(65536), shades = std::vector<uint8_t>(65536),
                       lookup = std::vector<uint8_t>(65536), target = std::vector<uint8_t>(65536, 0xEE);
  uint8_t wave[256];
  void SetUp() override {
    // A fixed seed makes the noise in the lookup table the same on each run.
    platform::SetRandSeed(5);
    FillHeightLookup(lookup.data());
  }
};

TEST_F(HeightRender, ShadePushedPast127IsAHole) {
  for (uint32_t i = 0; i < 65536; ++i) heights[i] = uint8_t(i * 3);
  for (auto& s : shades) s = 127;
  // A constant wave makes the height irrelevant to the row: 127 + 5 + 0 = 132 for every pixel,
  // whatever column the height selects.
  for (auto& w : wave) w = 5;
  RenderHeightField(heights.data(), shades.data(), lookup.data(), target.data(), wave, 0, 0, 0);
  EXPECT_EQ(target[0], 0xEE);  // offset 0 is not written
  for (uint32_t d = 1; d < 64000; ++d) ASSERT_EQ(target[d], 0) << d;  // row 132 is black
  // The pass ends at offset 63999, although the block is larger.
  EXPECT_EQ(target[64000], 0xEE);
}

TEST_F(HeightRender, WaveAndShiftPickTheRowAndHeightTheColumn) {
  for (uint32_t i = 0; i < 65536; ++i) {
    heights[i] = uint8_t(i * 7 + (i >> 9));
    shades[i] = uint8_t(i % 120);
  }
  for (int i = 0; i < 256; ++i) wave[i] = uint8_t(i % 3 == 0 ? -20 : 4);  // two's complement
  const uint8_t k = 200, r = uint8_t(-3);
  // The largest jitter, 2889: nine columns and nine rows of 320.
  const uint16_t jitter = 9 + 320 * 9;
  RenderHeightField(heights.data(), shades.data(), lookup.data(), target.data(), wave, k, r,
                    jitter);
  // The offsets sit on both sides of the step at 61110 and on the 16-bit wrap at 62647.
  for (uint32_t d : {1u, 500u, 30000u, 61110u, 61111u, 62647u, 63999u}) {
    const uint16_t o = HeightSource(uint16_t(d), jitter);
    const uint8_t h = heights[o];
    // All sums wrap at 8 bits. For d = 1 the source is 2890, with height 11 and shade 10; wave
    // entry 211 is 4, so the row is 10 + 4 - 3 = 11. A shade of 10 with wave -20 would give -13,
    // that is row 243, which is black.
    const uint8_t row = uint8_t(shades[o] + wave[uint8_t(h + k)] + r);
    EXPECT_EQ(target[d], lookup[row * 256 + h]) << d;
  }
}

class HeightScene : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    // The lookup table is found in LightMap after the scene, so the buffer has to be allocated
    // before it runs.
    AllocBigBuffer(LightMap);
    platform::vga::SetMode(platform::vga::GraphMode);
  }
};

TEST_F(HeightScene, KeyWaitingDrawsOneFrameAndLeavesTheSettings) {
  std::vector<uint8_t> hei(64000), yo(64000);
  for (uint32_t i = 0; i < 64000; ++i) {
    // 63999 / 250 is 255, so the heights use the whole byte range without wrapping.
    hei[i] = uint8_t(i / 250);
    yo[i] = uint8_t(i % 100);
  }
  WriteFile("cpix.hei", hei);
  WriteFile("cpix.yo", yo);
  platform::keyboard::TypeAhead("k");
  const uint64_t frames = host::run::FrameCount();
  HeightFieldScene(36);
  EXPECT_EQ(host::run::FrameCount(), frames + 1);
  EXPECT_EQ(std::memcmp(platform::SegPtr(NoiseSeg), hei.data(), 64000), 0);
  // The shades are still intact after a frame, so the picture was not drawn over them.
  EXPECT_EQ(std::memcmp(platform::SegPtr(WorkSeg), yo.data(), 64000), 0);
  EXPECT_EQ(MapAngleX, 0);
  EXPECT_EQ(MapAngleY, 0);
  EXPECT_EQ(MapAngleZ, 16384);
  EXPECT_EQ(Perspective, 32);
  // 160 as both bytes of the divisor: 41120, about 29 ticks per second.
  EXPECT_EQ(platform::timer::Divisor(), 160u * 257u);
  // The shade ramp was read into the scene palette: entry 64 is (38, 32, 32), entry 0 black.
  EXPECT_EQ(ScenePalette[64 * 3], 38);
  EXPECT_EQ(ScenePalette[64 * 3 + 1], 32);
  EXPECT_EQ(ScenePalette[0], 0);
  // Rows 128 and up of the lookup table are black.
  const uint8_t* map = platform::SegPtr(LightMap.Seg);
  for (uint32_t i = 128 * 256; i < 65536; ++i) ASSERT_EQ(map[i], 0);
}

TEST_F(HeightScene, ShortOrMissingFilesKeepWhatTheBuffersHeld) {
  uint8_t* noise = platform::SegPtr(NoiseSeg);
  uint8_t* work = platform::SegPtr(WorkSeg);
  // Different fill bytes show which buffer a surviving value came from.
  std::memset(noise, 0x33, 65536);
  std::memset(work, 0x44, 64000);
  WriteFile("cpix.hei", std::vector<uint8_t>(1000, 9));  // short; cpix.yo missing
  HeightFieldScene(-1);  // the music is past the last order: one frame
  EXPECT_EQ(noise[999], 9);
  // The file ends at byte 999; from here on the old content must remain.
  EXPECT_EQ(noise[1000], 0x33);
  EXPECT_EQ(noise[65535], 0x33);
  // The missing file neither stops the program nor clears its buffer.
  EXPECT_EQ(work[0], 0x44);
  EXPECT_EQ(work[63999], 0x44);
}

}  // namespace
