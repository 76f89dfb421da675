// The picture transition: noise frames by tick, jitter, the shifted and doubled copies, the
// palette of a frame, and the procedure's frame loop.
#include <gtest/gtest.h>

#include "display/palette.h"
#include "display/screen.h"
#include "host/run/run.h"
#include "opening_machine.h"
#include "platform/frame.h"
#include "scenes/picture_transition.h"
#include "scenes/scenes.h"

namespace {

using namespace opening_test;

// Works on the bare machine, without StartEngine: the tests need only the picture, the noise and
// the screen, each filled with bytes that can be told apart.
class Transition : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    SetGraphMode();
    uint8_t* pic = platform::SegPtr(PicSeg);
    uint8_t* noise = platform::SegPtr(NoiseSeg);
    for (uint32_t i = 0; i < 65536; ++i) {
      pic[i] = uint8_t(i * 7 + (i >> 8));
      noise[i] = uint8_t(0x80 | (i * 13 + 5));  // never equal to the picture's bytes below
    }
    // The base setup seeds the generator with 0, so every test gets the same noise. These draws
    // also move the seed on, so a test that counts draws sets or reads the seed itself.
    for (uint32_t i = 0; i < 64000; ++i) noise[i] = uint8_t(platform::Random(255));
    std::memset(Screen(), 0xEE, 64000);
  }
  bool ScreenIsNoise() {
    return std::memcmp(Screen(), platform::SegPtr(NoiseSeg), 64000) == 0;
  }
};

TEST_F(Transition, NoiseFramesFollowTheTickCount) {
  struct Case {
    uint32_t ticks;
    bool noise;
  };
  // Noise ticks stand next to picture ticks, such as 4, 5 and 6, so a frame that is one tick early
  // or late fails. At the far end 100 is still a picture and 101 is noise.
  const Case cases[] = {{0, false},  {4, false},  {5, true},   {6, false},  {12, true},
                        {13, false}, {20, true},  {21, false}, {30, true},  {31, false},
                        {40, true},  {41, false}, {100, false}, {101, true}, {5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("ticks " + std::to_string(c.ticks));
    // Without this refill, noise left by the case before would pass for a noise frame that drew
    // nothing.
    std::memset(Screen(), 0xEE, 64000);
    platform::SetRandSeed(1234);
    TransitionPicture(c.ticks, 0);
    EXPECT_EQ(ScreenIsNoise(), c.noise);
    // A noise frame draws no Random(10); a picture frame draws exactly one.
    EXPECT_EQ(platform::RandSeed(), SeedAfter(1234, c.noise ? 0 : 1));
  }
}

TEST_F(Transition, JitterStaysInItsRangeAndDrawsRowsFirst) {
  struct Case {
    uint8_t row;
    uint16_t k;  // each component 0 .. k - 1
  };
  // The values fit k = row - 29 from row 33 on, for example 48 - 29 = 19, and stay at 3 for rows 0
  // and 32.
  const Case cases[] = {{0, 3}, {32, 3}, {33, 4}, {48, 19}, {63, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    uint16_t maxDown = 0, maxAcross = 0;
    for (int i = 0; i < 3000; ++i) {
      // Kept before the call so that both draws can be replayed from it: the first gives the rows,
      // the second the columns.
      const uint32_t seed = platform::RandSeed();
      const uint16_t s = TransitionJitter(c.row);
      ASSERT_EQ(platform::RandSeed(), SeedAfter(seed, 2));
      const uint16_t down = PeekRandom(seed, c.k);
      const uint16_t across = PeekRandom(SeedAfter(seed, 1), c.k);
      ASSERT_EQ(s, down * 320 + across);
      // Division and remainder split the offset cleanly because the column part is at most 33, far
      // below 320.
      maxDown = std::max<uint16_t>(maxDown, uint16_t(s / 320));
      maxAcross = std::max<uint16_t>(maxAcross, uint16_t(s % 320));
    }
    EXPECT_EQ(maxDown, c.k - 1);
    EXPECT_EQ(maxAcross, c.k - 1);
  }
  EXPECT_EQ(33 * 320 + 33, 10593);  // the largest offset, at row 63
}

TEST_F(Transition, PictureMovesByTheLinearOffsetAndKeepsTheEdges) {
  const uint8_t* pic = platform::SegPtr(PicSeg);
  for (const uint16_t s : {uint16_t(0), uint16_t(642), uint16_t(10593)}) {
    for (const bool doubled : {false, true}) {
      SCOPED_TRACE("s " + std::to_string(s) + (doubled ? " doubled" : " plain"));
      std::memset(Screen(), 0xEE, 64000);
      // Random(10) giving 0 selects the doubled copy, so the seed decides which branch runs.
      platform::SetRandSeed(SeedWhere(10, doubled));
      TransitionPicture(7, s);
      EXPECT_EQ(Screen()[0], 0xEE);
      for (uint32_t j = 1; j + s <= 63999; ++j) {
        // Doubling wraps at 8 bits: 200 becomes 400 - 256 = 144.
        const uint8_t want = doubled ? uint8_t(pic[j + s] * 2) : pic[j + s];
        ASSERT_EQ(Screen()[j], want) << "offset " << j;
      }
      // The last s bytes have no source inside the image and keep the fill. With s = 642 the copy
      // ends at 63357 and this starts at 63358; with s = 0 nothing is left to check.
      for (uint32_t j = 64000u - s; j < 64000; ++j) ASSERT_EQ(Screen()[j], 0xEE) << "offset " << j;
    }
  }
}

TEST_F(Transition, PaletteWhitensOverTheLastRows) {
  for (int i = 0; i < 768; ++i) ScenePalette[i] = uint8_t(i % 64);
  struct Case {
    uint8_t row;
    uint32_t ticks;
    bool fades;  // ShowFades
    int brighten;  // < 0: level 63
  };
  // The expected amounts fit 112 - row for the late rows (49 gives 63, 63 gives 49) and 63 - ticks
  // for the opening fade (53 gives 10). At row 60 and tick 10 the row's 52 holds, not the fade's
  // 53.
  const Case cases[] = {
      {10, 200, false, -1}, {48, 200, false, -1}, {49, 200, false, 63}, {63, 200, false, 49},
      // The fade from white over the first 63 ticks shows only with ShowFades.
      {10, 0, false, -1},   {10, 0, true, 63},    {10, 53, true, 10},   {10, 63, true, -1},
      {60, 10, true, 52}};
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " ticks " + std::to_string(c.ticks));
    ShowFades = c.fades;
    TransitionPalette(c.row, c.ticks);
    for (int i = 0; i < 768; ++i) {
      const int v = ScenePalette[i];
      // Level 63 still darkens slightly, 63 * 63 / 64 = 62, while brightening stops at 63: 30 + 49
      // gives 63.
      const int want = c.brighten < 0 ? v * 63 / 64 : std::min(63, v + c.brighten);
      ASSERT_EQ(Dac()[i], want) << "component " << i;
    }
  }
}

TEST_F(Transition, AKeyEndsItAfterOneFrameAndStaysPending) {
  // The key must wait before the call, since with no music the row stays at 0 and the key is what
  // ends the loop here.
  platform::keyboard::PushKey('x');
  const uint64_t before = host::run::FrameCount();
  PictureTransition(2);  // no music: row 0, so no second picture is read
  EXPECT_EQ(host::run::FrameCount(), before + 1);
  EXPECT_STREQ(platform::frame::Scene(), "PictureTransition");
  EXPECT_EQ(platform::timer::Divisor(), 80u * 257u);
  EXPECT_TRUE(platform::keyboard::KeyPressed());
}

}  // namespace
