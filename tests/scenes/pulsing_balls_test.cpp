// The pulsing twin ball scene: the deformation from the sine table, the two balls from one work
// object, and the engine shut down at the end.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_state.h"
#include "engine/scene.h"
#include "host/run/run.h"
#include "opening_machine.h"
#include "platform/frame.h"
#include "scenes/pulsing_balls.h"
#include "scenes/scenes.h"

namespace {

using namespace opening_test;

class Deform : public ::testing::Test {
 protected:
  void SetUp() override { EngineStartup(); }  // the sine table
};

TEST_F(Deform, OriginStaysAtTheOrigin) {
  for (uint32_t phase : {0u, 1u, 77u, 4u * 63u + 100000u, 0xFFFFFFFFu}) {
    int16_t x = 1, y = 1, z = 1;
    DeformPoint(0, 0, 0, phase, x, y, z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
  }
}

TEST_F(Deform, FactorsFromTheSineTable) {
  // Phase 0, x + y + z = 0: a = 0, f = 0.9; y - z = 0: b = 0, z factor 0.9 too.
  int16_t x, y, z;
  DeformPoint(100, -50, -50, 0, x, y, z);
  EXPECT_EQ(x, 90);
  EXPECT_EQ(y, -45);  // -45
  EXPECT_EQ(z, -45);
  // Phase 128: a = 128 * 128 = 16384 (a quarter turn): f = 0.32 + 0.9 = 1.22 for x and y;
  // b = 128 * 512 = 65536 = 0: z keeps 0.9.
  DeformPoint(100, -50, -50, 128, x, y, z);
  EXPECT_EQ(x, 122);
  EXPECT_EQ(y, -61);
  EXPECT_EQ(z, -45);
  // The 16-bit products: x + y + z = 300, times 120 = 36000, read as -29536.
  DeformPoint(100, 100, 100, 0, x, y, z);
  const uint16_t a = uint16_t(int16_t(-29536));
  EXPECT_EQ(x, int16_t(lrintl(100 * (0.32L * SinTable[a >> 5] + 0.9L))));
}

TEST_F(Deform, XAndYShareAFactorWithinItsRange) {
  uint32_t seed = 1;
  for (int n = 0; n < 2000; ++n) {
    seed = seed * 1103515245u + 12345u;
    const int16_t x = int16_t((seed >> 8) % 2001 - 1000);
    const int16_t y = int16_t((seed >> 3) % 2001 - 1000);
    const int16_t z = int16_t((seed >> 13) % 2001 - 1000);
    int16_t ox, oy, oz;
    DeformPoint(x, y, z, seed >> 20, ox, oy, oz);
    // Within 0.58 .. 1.22 of the rest value (half a unit of rounding either way).
    for (auto [rest, out] : {std::pair{x, ox}, std::pair{y, oy}, std::pair{z, oz}}) {
      ASSERT_LE(std::abs(out), std::abs(rest) * 1.22 + 0.5);
      ASSERT_GE(std::abs(out), std::abs(rest) * 0.58 - 0.5);
    }
    // x and y by the same factor: the swap of x and y swaps the results.
    int16_t sx, sy, sz;
    DeformPoint(y, x, z, seed >> 20, sx, sy, sz);
    ASSERT_EQ(sx, oy);
    ASSERT_EQ(sy, ox);
  }
}

class BallsScene : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    StartEngine();
    WriteSquare("kule", 40);
  }
};

TEST_F(BallsScene, BothBallsComeFromTheSameDeformedPoints) {
  LoadObject("kule.cof", SceneObject);
  EngineObject work;
  LoadObject("kule.cof", work);
  for (uint16_t i = 0; i <= SceneObject.LastPoint; ++i) SceneObject.NormX[i] = uint8_t(10 + i);
  platform::timer::SetTicks(1000);
  DeformBall(SceneObject, work);
  for (uint16_t i = 0; i <= SceneObject.LastPoint; ++i) {
    int16_t x, y, z;
    DeformPoint(SceneObject.PointX[i], SceneObject.PointY[i], SceneObject.PointZ[i], 1000, x, y, z);
    EXPECT_EQ(work.PointX[i], x);
    EXPECT_EQ(work.PointY[i], y);
    EXPECT_EQ(work.PointZ[i], z);
    EXPECT_EQ(work.NormX[i], 10 + i);
  }
  // Both balls go into one scene: twice the points, two slots, one sort over all faces.
  ClearScene();
  Perspective = 32;
  FarDepth = -300;
  DrawPosFaces = DrawNegFaces = true;
  AddTwinBalls(work, 1000, LightMap.Seg, PicSeg);
  EXPECT_EQ(ObjectCount, 2);
  EXPECT_EQ(ScenePointCount, 2 * (SceneObject.LastPoint + 1));
  EXPECT_EQ(ObjectTable[1].MapSeg, ObjectTable[2].MapSeg);
  EXPECT_EQ(ObjectTable[1].FaceMode, 4);
  EXPECT_EQ(ObjectTable[2].FaceMode, 4);
  FreeObject(work);
}

TEST_F(BallsScene, MusicPastTheEndDrawsOneFrameAndShutsTheEngineDown) {
  MapAngleZ = 16384;
  const uint64_t frames = host::run::FrameCount();
  PulsingBallsScene(-1);
  EXPECT_EQ(host::run::FrameCount(), frames + 1);
  EXPECT_FALSE(EngineInstalled);
  EXPECT_FALSE(SceneObject.PointX.Allocated());
  EXPECT_EQ(MapAngleX, 40);
  EXPECT_EQ(platform::timer::Divisor(), 100u * 257u);
  EXPECT_EQ(RowOffsets[199], 199 * 320);
  EngineDone();  // the timeline's second call does nothing
  EXPECT_FALSE(EngineInstalled);
}

}  // namespace
