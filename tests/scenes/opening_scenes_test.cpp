// The three opening 3D scenes in-process: one frame each, the settings they leave for the next
// scene, and the glow scene's random draws in their order.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/palette.h"
#include "host/run/run.h"
#include "opening_machine.h"
#include "platform/frame.h"
#include "scenes/glow_copies.h"
#include "scenes/balls_zoom.h"
#include "scenes/scenes.h"
#include "scenes/shuffle.h"

namespace {

using namespace opening_test;

class Scenes : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    StartEngine();
    for (const char* name : {"kuler", "tvr", "balls2"}) WriteSquare(name, 100);
    std::filesystem::copy_file(dir_ / "tvr.nrm", dir_ / "gurk.nrm");
  }
  void TearDown() override {
    FreeBigBuffer(LightMap);
    Machine::TearDown();
  }
  // Runs a scene with a key waiting and answers how many frames it drew.
  template <typename F>
  uint64_t OneFrame(F scene) {
    platform::keyboard::PushKey(' ');
    const uint64_t before = host::run::FrameCount();
    scene();
    EXPECT_TRUE(platform::keyboard::KeyPressed()) << "the key is never read";
    return host::run::FrameCount() - before;
  }
  // The leftmost column holding a non-zero byte of the buffer, 320 when it is empty.
  static int LeftmostColumn(Seg seg) {
    const uint8_t* p = platform::SegPtr(seg);
    int left = 320;
    for (int i = 0; i < 64000; ++i)
      if (p[i]) left = std::min(left, i % 320);
    return left;
  }
};

TEST_F(Scenes, GlowCopiesDrawsOneFrameAndLeavesItsSettings) {
  EXPECT_EQ(OneFrame([] { GlowCopiesScene(10); }), 1u);
  EXPECT_EQ(Perspective, 92);
  EXPECT_EQ(FarDepth, 0);
  EXPECT_FALSE(DrawNegFaces);
  EXPECT_TRUE(DrawPosFaces);
  EXPECT_EQ(platform::timer::Divisor(), 26u * 257u);
  EXPECT_FALSE(SceneObject.PointX.Allocated());
  // The shade ramp: entry 0 black, entry 64 (38, 32, 32), entry 127 white.
  EXPECT_EQ(ScenePalette[0], 0);
  EXPECT_EQ(ScenePalette[64 * 3], 38);
  EXPECT_EQ(ScenePalette[127 * 3 + 2], 63);
  EXPECT_NE(LeftmostColumn(PicSeg), 320) << "the copies were drawn";
}

TEST_F(Scenes, GlowCopiesDrawsItsRandomNumbersInOrder) {
  LoadObject("kuler.cof", SceneObject);
  LoadNormals("kuler.nrm", SceneObject);
  MakeShadePalette(0);
  ReadPalette(ScenePalette);
  Perspective = 92;
  DrawNegFaces = false;
  FarDepth = 0;

  // Seeds for each branch: flash or not, jump or not.
  int baseLeft = -1;
  int seen[2][2] = {};
  for (uint32_t seed = 1; seed < 400; ++seed) {
    const uint16_t r4 = PeekRandom(seed, 4);
    uint32_t next = SeedAfter(seed, 1);
    const uint16_t flash = r4 == 0 ? uint16_t(34 + PeekRandom(next, 20)) : 0;
    if (r4 == 0) next = SeedAfter(next, 1);
    const uint16_t r3 = PeekRandom(next, 3);
    next = SeedAfter(next, 1);
    const int jump = r3 == 0 ? PeekRandom(next, 40) : 0;
    if (r3 == 0) next = SeedAfter(next, 1);
    next = SeedAfter(next, 1);  // Random(10)
    if (seen[r4 == 0][r3 == 0] >= 3) continue;
    ++seen[r4 == 0][r3 == 0];

    SCOPED_TRACE("seed " + std::to_string(seed));
    platform::SetRandSeed(seed);
    GlowCopiesFrame();
    EXPECT_EQ(platform::RandSeed(), next);
    for (int i = 0; i < 768; ++i) {
      const int want = flash ? std::min(63, ScenePalette[i] + flash) : ScenePalette[i];
      ASSERT_EQ(Dac()[i], want) << "component " << i;
    }
    const int left = LeftmostColumn(PicSeg);
    if (baseLeft < 0 && jump == 0) baseLeft = left;
    if (baseLeft >= 0) {
      EXPECT_EQ(left, baseLeft + jump);
    }
  }
  for (auto& row : seen)
    for (int n : row) EXPECT_EQ(n, 3);
}

TEST_F(Scenes, ShuffledObjectDrawsOneFrameAndLeavesItsSettings) {
  EXPECT_EQ(OneFrame([] { ShuffledObjectScene(16); }), 1u);
  EXPECT_EQ(SortMethod, 1);
  EXPECT_EQ(Perspective, 32);
  EXPECT_EQ(FarDepth, -200);
  EXPECT_EQ(CamX, 100);
  EXPECT_EQ(CamY, 0);  // the bob at tick 0
  EXPECT_EQ(MapAngleX | MapAngleY | MapAngleZ, 0);
  EXPECT_EQ(platform::timer::Divisor(), 80u * 257u);
  EXPECT_EQ(SineOffsets[3], 40638);
  EXPECT_FALSE(SceneObject.PointX.Allocated());
}

TEST_F(Scenes, BallsZoomDrawsOneFrameOverTheInheritedCamera) {
  CamX = 100;
  CamY = -37;  // what the shuffled-object scene left
  EXPECT_EQ(OneFrame([] { BallsZoomScene(22); }), 1u);
  EXPECT_EQ(CamX, 100);
  EXPECT_EQ(CamY, -37);
  EXPECT_TRUE(DrawNegFaces);
  EXPECT_FALSE(DrawPosFaces);
  EXPECT_EQ(FarDepth, -320);
  EXPECT_EQ(Perspective, 32);
  EXPECT_EQ(platform::timer::Divisor(), 65536u);
  EXPECT_FALSE(SceneObject.PointX.Allocated());
}

TEST_F(Scenes, BallsZoomFrameShowsTheSwappedPairsOfItsWorkBuffer) {
  LoadObject("balls2.cof", SceneObject);
  uint8_t* map = platform::SegPtr(LightMap.Seg);
  for (uint32_t i = 0; i < 65536; ++i) map[i] = uint8_t(i % 251 + 1);
  platform::SetRandSeed(SeedWhere(4, false));
  BallsZoomFrame();
  const uint8_t* work = platform::SegPtr(WorkSeg);
  for (int o = 0; o < 64000; o += 2) {
    ASSERT_EQ(Screen()[o], work[o + 1]);
    ASSERT_EQ(Screen()[o + 1], work[o]);
  }
  // No music: row 0, the start of a pattern. Its flash shows only with ShowFades.
  for (int i = 0; i < 768; ++i) ScenePalette[i] = uint8_t(i % 64);
  for (const bool fades : {false, true}) {
    ShowFades = fades;
    platform::SetRandSeed(SeedWhere(4, false));
    BallsZoomFrame();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(Dac()[i], fades ? 63 : ScenePalette[i]) << i;
  }
}

}  // namespace
