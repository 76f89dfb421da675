// The screen a frontend shows: which changes of the machine's screen make it take (and draw) the
// screen again, which do not, and what it then holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/output/picture.h"
#include "platform/console.h"
#include "platform/vga.h"

namespace {

namespace console = platform::console;
namespace picture = host::picture;
namespace vga = platform::vga;

class Shown : public ::testing::Test {
 protected:
  void SetUp() override {
    console::SetEcho(false);
    vga::Reset();
    dac_[3] = 63;
  }
  void TearDown() override { vga::Reset(); }
  // The picture given is the frontend's (the flash limiter's), not the machine's video memory.
  bool Take(bool cursorOn = true) { return screen_.Take(memory_.data(), dac_, cursorOn); }

  picture::ShownScreen screen_;
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(64000, 1);
  vga::Dac dac_{};
};

TEST_F(Shown, TextScreenIsTakenAgainOnlyWhenItsCharactersCursorOrBlinkChange) {
  EXPECT_TRUE(Take());
  EXPECT_FALSE(Take());
  memory_[5] = 9;  // mode 13h's picture does not count in text mode
  dac_[0] = 1;
  EXPECT_FALSE(Take());
  EXPECT_TRUE(Take(false));  // the cursor blinked
  EXPECT_FALSE(Take(false));
  console::Write("A");
  EXPECT_TRUE(Take(false));
  console::SetCursor(0, 0);
  EXPECT_TRUE(Take(false));
  EXPECT_FALSE(screen_.Graph());

  std::vector<uint8_t> expected(size_t(picture::TextWidth) * picture::TextHeight);
  picture::RenderText(expected.data(), false);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen_.Text()));
}

TEST_F(Shown, GraphIsTakenAgainOnlyWhenTheGivenMemoryOrDacChange) {
  vga::SetMode(vga::GraphMode);
  EXPECT_TRUE(Take());
  EXPECT_TRUE(screen_.Graph());
  EXPECT_FALSE(Take());
  EXPECT_FALSE(Take(false));  // no cursor in mode 13h
  vga::Memory()[0] = 200;     // the machine's own memory is not what is shown
  EXPECT_FALSE(Take());
  memory_[63999] = 2;
  EXPECT_TRUE(Take());
  EXPECT_EQ(screen_.Memory()[63999], 2);
  dac_[767] = 5;
  EXPECT_TRUE(Take());
  EXPECT_EQ(screen_.Dac(), dac_);
}

TEST_F(Shown, ModeSwitchIsTakenBothWays) {
  EXPECT_TRUE(Take());
  vga::SetMode(vga::GraphMode);
  EXPECT_TRUE(Take());
  vga::SetMode(vga::TextMode);
  EXPECT_TRUE(Take());
  EXPECT_FALSE(screen_.Graph());
}

TEST_F(Shown, BlackIsTakenOnceUntilAnotherPictureIsShown) {
  vga::SetMode(vga::GraphMode);
  EXPECT_TRUE(Take());
  EXPECT_TRUE(screen_.TakeBlack());
  EXPECT_FALSE(screen_.TakeBlack());
  EXPECT_TRUE(
      std::all_of(screen_.Memory(), screen_.Memory() + 64000, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(screen_.Dac(), vga::Dac{});
  EXPECT_TRUE(Take());
  EXPECT_TRUE(screen_.TakeBlack());
  // An all-black picture after the black one is no change, and it stays the black one.
  std::fill(memory_.begin(), memory_.end(), uint8_t(0));
  dac_ = vga::Dac{};
  EXPECT_FALSE(Take());
  EXPECT_FALSE(screen_.TakeBlack());
}

TEST_F(Shown, ForgetMakesTheNextTakeTakeTheSameScreen) {
  EXPECT_TRUE(Take());
  screen_.Forget();
  EXPECT_TRUE(Take());
  vga::SetMode(vga::GraphMode);
  EXPECT_TRUE(screen_.TakeBlack());
  screen_.Forget();
  EXPECT_TRUE(screen_.TakeBlack());
}

}  // namespace
