// The flash limiter: the guideline's count of flashes in what it shows, pictures it leaves
// alone, and what it does to the ones it must change.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "host/flash/flash.h"

namespace {

using host::flash::ChangeCounter;
using host::flash::Limiter;
using host::flash::MeanLuminance;
using platform::vga::Dac;

Dac Grey(uint8_t level) {
  Dac d{};
  d.fill(level);
  return d;
}

// The most flashes (two counted changes each, at least a tenth of the luminance range, the
// dark side below 0.8) in any `fps` frames in a row.
int WorstSecond(const std::vector<double>& lum, int fps) {
  ChangeCounter c(0.1, 0.8);
  std::vector<int> at;
  for (size_t i = 0; i < lum.size(); ++i)
    if (c.Take(lum[i])) at.push_back(int(i));
  int worst = 0;
  for (size_t a = 0, b = 0; b < at.size(); ++b) {
    while (at[b] - at[a] >= fps) ++a;
    worst = std::max(worst, int(b - a + 1) / 2);
  }
  return worst;
}

struct Shown {
  std::vector<double> machine, shown;
  int changedFrames = 0;  // shown picture not the machine's
};

// Frames of `pattern` (frame number -> memory, DAC) through a limiter at 70 frames a second.
Shown Through(int frames, const std::function<void(int, std::vector<uint8_t>&, Dac&)>& pattern) {
  Limiter limiter;
  Shown r;
  std::vector<uint8_t> memory(64000);
  Dac dac{};
  for (int f = 0; f < frames; ++f) {
    pattern(f, memory, dac);
    limiter.Next(memory.data(), dac, f / 70.0);
    r.machine.push_back(MeanLuminance(memory.data(), dac));
    r.shown.push_back(limiter.Luminance());
    EXPECT_NEAR(limiter.Luminance(), MeanLuminance(limiter.Memory(), limiter.Dac()), 1e-12);
    r.changedFrames += std::memcmp(limiter.Memory(), memory.data(), 64000) != 0 || limiter.Dac() != dac;
  }
  return r;
}

}  // namespace

TEST(FlashLimiter, MeanLuminanceIsLinearLightOfTheWidenedDac) {
  std::vector<uint8_t> memory(64000, 0);
  EXPECT_DOUBLE_EQ(MeanLuminance(memory.data(), Grey(0)), 0);
  EXPECT_NEAR(MeanLuminance(memory.data(), Grey(63)), 1, 1e-12);
  // 6-bit 32 widens to 130: sRGB 130/255 is 0.2232 in linear light.
  EXPECT_NEAR(MeanLuminance(memory.data(), Grey(32)), 0.2232, 1e-3);
  // Half the picture white in colour 1, the rest black: half the luminance.
  Dac d{};
  d[3] = d[4] = d[5] = 63;
  std::fill(memory.begin(), memory.begin() + 32000, uint8_t(1));
  EXPECT_NEAR(MeanLuminance(memory.data(), d), 0.5, 1e-12);
  // Pure green counts far more than pure blue.
  Dac g{}, b{};
  g[1] = 63, b[2] = 63;
  std::fill(memory.begin(), memory.end(), uint8_t(0));
  EXPECT_NEAR(MeanLuminance(memory.data(), g), 0.7152, 1e-9);
  EXPECT_NEAR(MeanLuminance(memory.data(), b), 0.0722, 1e-9);
}

TEST(FlashLimiter, CounterTakesTurnsOfATenthWithADarkSide) {
  ChangeCounter c(0.1, 0.8);
  int counted = 0;
  // Small wobbles are no change; a rise of 0.3 then a fall of 0.3 are two.
  for (double l : {0.2, 0.25, 0.21, 0.5, 0.45, 0.2, 0.22}) counted += c.Take(l);
  EXPECT_EQ(counted, 2);
  // Between bright states (both at or above 0.8) the turns are not counted.
  ChangeCounter bright(0.1, 0.8);
  counted = 0;
  for (double l : {0.8, 1.0, 0.8, 1.0, 0.85}) counted += bright.Take(l);
  EXPECT_EQ(counted, 0);
  // A slow climb counts once, at the frame where it has come a tenth from its trough.
  ChangeCounter slow(0.1, 0.8);
  counted = 0;
  for (int i = 0; i <= 10; ++i) counted += slow.Take(0.1 + 0.02 * i);
  EXPECT_EQ(counted, 1);
}

TEST(FlashLimiter, FlashingPatternsShowAtMostThreeFlashesASecond) {
  // Five seconds of each: full-screen black and white every other frame; a palette brightened
  // one frame in four (the glow scene's flicker); another picture one frame in ten (the metal
  // picture between frames); a fast strobe of a quarter of the screen.
  const struct {
    const char* name;
    std::function<void(int, std::vector<uint8_t>&, Dac&)> pattern;
  } cases[] = {
      {"black and white", [](int f, std::vector<uint8_t>& m, Dac& d) {
         std::fill(m.begin(), m.end(), uint8_t(0));
         d = Grey(f % 2 ? 63 : 0);
       }},
      {"palette flicker", [](int f, std::vector<uint8_t>& m, Dac& d) {
         for (size_t p = 0; p < m.size(); ++p) m[p] = uint8_t(p % 128);
         for (int i = 0; i < 256; ++i) {
           const int v = (i % 128) / 4 + (f % 4 == 0 ? 40 : 0);
           d[size_t(i) * 3] = d[size_t(i) * 3 + 1] = d[size_t(i) * 3 + 2] = uint8_t(std::min(v, 63));
         }
       }},
      {"picture between frames", [](int f, std::vector<uint8_t>& m, Dac& d) {
         for (int i = 0; i < 256; ++i) d[size_t(i) * 3] = d[size_t(i) * 3 + 1] = d[size_t(i) * 3 + 2] = uint8_t(i / 4);
         for (size_t p = 0; p < m.size(); ++p) m[p] = f % 10 == 3 ? uint8_t(200 + p % 56) : uint8_t(p % 40);
       }},
      {"quarter strobe", [](int f, std::vector<uint8_t>& m, Dac& d) {
         d = Grey(0);
         d[3] = d[4] = d[5] = 63;
         std::fill(m.begin(), m.end(), uint8_t(0));
         if (f % 3 == 0) std::fill(m.begin(), m.begin() + 32000, uint8_t(1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shown r = Through(350, c.pattern);
    EXPECT_GT(WorstSecond(r.machine, 70), 3);  // the pattern itself flashes too often
    EXPECT_LE(WorstSecond(r.shown, 70), 3);
    EXPECT_GT(r.changedFrames, 0);
  }
}

TEST(FlashLimiter, LeavesSteadyAndSlowPicturesAlone) {
  // A moving picture of steady brightness, a fade over two seconds and three single flashes a
  // second apart are shown exactly as the machine has them.
  const struct {
    const char* name;
    std::function<void(int, std::vector<uint8_t>&, Dac&)> pattern;
  } cases[] = {
      {"moving", [](int f, std::vector<uint8_t>& m, Dac& d) {
         for (int i = 0; i < 256; ++i) d[size_t(i) * 3] = d[size_t(i) * 3 + 1] = d[size_t(i) * 3 + 2] = uint8_t(i / 4);
         for (size_t p = 0; p < m.size(); ++p) m[p] = uint8_t(p + size_t(f) * 7);
       }},
      {"fade", [](int f, std::vector<uint8_t>& m, Dac& d) {
         std::fill(m.begin(), m.end(), uint8_t(9));
         d = Grey(uint8_t(std::min(63, f * 63 / 140)));
       }},
      {"a flash a second", [](int f, std::vector<uint8_t>& m, Dac& d) {
         std::fill(m.begin(), m.end(), uint8_t(0));
         d = Grey(f % 70 < 3 ? 63 : 5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shown r = Through(280, c.pattern);
    EXPECT_EQ(r.changedFrames, 0);
  }
}

TEST(FlashLimiter, DimsTooEarlyARiseAndKeepsThePicture) {
  // Black and white every frame: once the second's changes are spent, a white frame is shown
  // as the same picture in a dimmer palette, never brighter than the dark frame allows.
  Limiter limiter;
  std::vector<uint8_t> memory(64000);
  for (size_t p = 0; p < memory.size(); ++p) memory[p] = uint8_t(p % 7);
  Dac white{}, black{};
  for (int i = 0; i < 7; ++i) white[size_t(i) * 3] = white[size_t(i) * 3 + 1] = white[size_t(i) * 3 + 2] = 63;
  int dimmed = 0;
  for (int f = 0; f < 70; ++f) {
    limiter.Next(memory.data(), f % 2 ? white : black, f / 70.0);
    EXPECT_EQ(std::memcmp(limiter.Memory(), memory.data(), 64000), 0);  // same picture
    if (f % 2 && limiter.Dac() != white) {
      ++dimmed;
      EXPECT_LT(limiter.Luminance(), 0.08);
    }
  }
  EXPECT_GE(dimmed, 30);
}
