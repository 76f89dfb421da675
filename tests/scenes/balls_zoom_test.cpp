// The zooming background of the balls scene: its fixed centre, the column shift right of the
// centre, the range it reads and full coverage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "opening_machine.h"
#include "scenes/balls_zoom.h"
#include "workers/workers.h"

namespace {

using namespace opening_test;

class Zoom : public Machine {
 protected:
  uint8_t* Map() { return platform::SegPtr(LightMap.Seg); }
  uint8_t* Work() { return platform::SegPtr(WorkSeg); }
  void SetUp() override {
    Machine::SetUp();
    AllocBigBuffer(LightMap);
  }
  void TearDown() override {
    FreeBigBuffer(LightMap);
    Machine::TearDown();
  }
};

TEST_F(Zoom, CentreStaysAtMapOffset32636AndTheRightHalfReadsOneRowHigher) {
  for (int16_t z = 70; z <= 190; z += 10) {
    SCOPED_TRACE("zoom " + std::to_string(z));
    std::memset(Map(), 0, 65536);
    Map()[32636] = 7;  // map row 127, column 124
    Map()[32381] = 9;  // one map row higher, one column right
    ZoomBackground(140, 130, z, LightMap.Seg, WorkSeg);
    EXPECT_EQ(Work()[100 * 320 + 160], 7);
    EXPECT_EQ(Work()[100 * 320 + 161], 7);
    EXPECT_EQ(Work()[100 * 320 + 162], 9);
  }
}

TEST_F(Zoom, ReadsOnlyInsideThePictureAndWritesEveryByte) {
  // Marked 1 inside 13437..51324, 0 outside: every pixel must come out 1, at every zoom.
  std::memset(Map(), 0, 65536);
  std::memset(Map() + 13437, 1, 51324 - 13437 + 1);
  int16_t widest = 0;
  for (int16_t z = 70; z <= 190; ++z) {
    std::memset(Work(), 0xEE, 64000);
    ZoomBackground(140, 130, z, LightMap.Seg, WorkSeg);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(Work()[i], 1) << "zoom " << z << " offset " << i;
    widest = z;
  }
  EXPECT_EQ(widest, 190);
}

TEST_F(Zoom, MovingRightOrDownMovesRightOrDownInTheMap) {
  // A map whose bytes name their column (low 7 bits) and whose rows are told apart by bit 7.
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) Map()[v * 256 + u] = uint8_t((u & 127) | ((v & 1) << 7));
  ZoomBackground(140, 130, 256, LightMap.Seg, WorkSeg);  // one map pixel per screen pixel
  // Left of the centre, along row 100, each step right is one map column right.
  for (int x = 100; x < 161; ++x)
    ASSERT_EQ((Work()[100 * 320 + x + 1] & 127), ((Work()[100 * 320 + x] & 127) + 1) & 127);
  // Down column 100, each step down changes the map row.
  for (int y = 50; y < 150; ++y)
    ASSERT_NE(Work()[(y + 1) * 320 + 100] >> 7, Work()[y * 320 + 100] >> 7);
}

TEST_F(Zoom, FastZoomMatchesThePlainOneBitForBit) {
  std::mt19937 rng(44);
  const Seg plain = platform::GetMem(64000);
  for (int round = 0; round < 200; ++round) {
    workers::SetParts(1 + round % workers::MaxParts);  // rows shared out
    for (int i = 0; i < 65536; ++i) Map()[i] = uint8_t(rng());
    // The scene's range, then any zoom and any bases.
    const auto z = int16_t(round < 100 ? 70 + int(rng() % 121) : int(rng()));
    const auto cb = uint16_t(round % 3 == 0 ? 140 : rng());
    const auto rb = uint16_t(round % 3 == 0 ? 130 : rng());
    ZoomBackground(cb, rb, z, LightMap.Seg, WorkSeg);
    ZoomBackgroundReference(cb, rb, z, LightMap.Seg, plain);
    ASSERT_EQ(std::memcmp(Work(), platform::SegPtr(plain), 64000), 0)
        << "zoom " << z << " bases " << cb << ", " << rb;
  }
  workers::SetParts(0);
  // The picture written over its own map: every row read anew, as the plain zoom reads it.
  const Seg copy = platform::GetMem(65535);
  for (int i = 0; i < 65536; ++i) Map()[i] = uint8_t(rng());
  std::memcpy(platform::SegPtr(copy), Map(), 65536);
  ZoomBackground(140, 130, 100, LightMap.Seg, LightMap.Seg);
  ZoomBackgroundReference(140, 130, 100, copy, copy);
  EXPECT_EQ(std::memcmp(Map(), platform::SegPtr(copy), 65536), 0);
}

}  // namespace
