// The shuffled copy: its offset tables, the four-by-four displacement pattern, full coverage of
// the screen and the top rows that reach past the image.
#include <gtest/gtest.h>

#include "opening_machine.h"
#include "scenes/shuffle.h"

namespace {

using namespace opening_test;

class Shuffle : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    SetGraphMode();
    MakeShuffleOffsets();
    MakeShuffleSources();
  }
};

TEST_F(Shuffle, OffsetTablesRepeatEveryQuarterTurns) {
  const uint16_t sine[4] = {40960, 41282, 40960, 40638};
  const uint16_t cosine[4] = {41282, 40960, 40638, 40960};  // -1 gives 40640 - 2, not + 254
  for (int i = 0; i <= 256; ++i) {
    ASSERT_EQ(SineOffsets[i], sine[i % 4]) << "entry " << i;
    ASSERT_EQ(CosineOffsets[i], cosine[i % 4]) << "entry " << i;
  }
  EXPECT_EQ(ColumnSource[0], uint16_t(41282 + 48190));
  EXPECT_EQ(ColumnSource[320], uint16_t(CosineOffsets[64] + 320 + 48190));
  EXPECT_EQ(RowSource[200], uint16_t(64000 + 40960));
}

TEST_F(Shuffle, EveryPixelTakesItsDisplacementFromTheFourByFourPattern) {
  // Rows: (y + 1) mod 4, columns: (x + 1) mod 4.
  const int pattern[4][4] = {{-319, -641, -963, -641},
                             {3, -319, -641, -319},
                             {-319, -641, -963, -641},
                             {-641, -963, -1285, -963}};
  uint8_t* src = platform::SegPtr(PicSeg);
  for (int ry = 0; ry < 4; ++ry) {
    for (int rx = 0; rx < 4; ++rx) {
      // One pixel of each class, well inside the image.
      const int x = 100 + ((rx + 3) % 4), y = 100 + ((ry + 3) % 4);
      ASSERT_EQ((x + 1) % 4, rx);
      ASSERT_EQ((y + 1) % 4, ry);
      const int target = y * 320 + x;
      const int from = target + pattern[ry][rx];
      std::memset(src, 0, 65536);
      src[from] = 200;
      ShuffledCopy(PicSeg);
      EXPECT_EQ(Screen()[target], 200) << "class " << rx << "," << ry;
      // The same class anywhere below the top rows reads the same displacement.
      for (int yy = 4 + (y % 4); yy < 200; yy += 4)
        for (int xx = x % 4; xx < 320; xx += 4)
          ASSERT_EQ(uint16_t(RowSource[yy + 1] + ColumnSource[xx + 1]),
                    uint16_t(yy * 320 + xx + pattern[ry][rx]));
    }
  }
}

TEST_F(Shuffle, WritesEveryPixelAndShowsColourZeroPastTheImageInTheTopRows) {
  uint8_t* src = platform::SegPtr(PicSeg);
  std::memset(src, 1, 64000);
  std::memset(src + 64000, 9, 1536);  // what an earlier scene left in the block's tail
  std::memset(Screen(), 0xEE, 64000);
  ShuffledCopy(PicSeg);
  int past = 0;
  for (int i = 0; i < 64000; ++i) {
    ASSERT_NE(Screen()[i], 0xEE) << "offset " << i;
    ASSERT_NE(Screen()[i], 9) << "offset " << i << " shows the block's tail";
    if (Screen()[i] == 0) {
      ++past;
      ASSERT_LT(i, 4 * 320) << "only the top four rows reach past the image";
    }
  }
  EXPECT_EQ(past, 721);
  // The bottom row takes its row entry from RowSource[200] like every other row.
  for (int x = 0; x < 320; ++x) {
    const uint16_t from = uint16_t(RowSource[200] + ColumnSource[x + 1]);
    ASSERT_LT(from, 64000);
    ASSERT_EQ(Screen()[199 * 320 + x], src[from]);
  }
}

}  // namespace
