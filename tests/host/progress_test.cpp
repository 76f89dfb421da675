// The progress line of a headless recording: how far the song is and the time left.
#include <gtest/gtest.h>

#include "host/output/progress.h"

namespace {

using host::progress::Line;
using host::progress::SongFraction;

TEST(Progress, SongFractionFromTheOrderPosition) {
  EXPECT_DOUBLE_EQ(SongFraction(0, 0), 0);
  EXPECT_DOUBLE_EQ(SongFraction(10, 0), 0.25);
  EXPECT_DOUBLE_EQ(SongFraction(10, 32), 10.5 / 40);
  EXPECT_DOUBLE_EQ(SongFraction(45, 0), 1);   // past the last position: never over 100 %
  EXPECT_DOUBLE_EQ(SongFraction(255, 0), 1);  // the song has ended
}

TEST(Progress, LineShowsPositionFramesElapsedAndTimeLeft) {
  EXPECT_EQ(Line(0.25, 10, 4200, 60), "recording: order 10/40 ( 25%), frame 4200, elapsed 1:00, about 3:00 left");
  EXPECT_EQ(Line(0, 0, 1, 0), "recording: order 0/40 (  0%), frame 1, elapsed 0:00");  // no estimate yet
  EXPECT_EQ(Line(1, 255, 19945, 3725), "recording: music over (100%), frame 19945, elapsed 1:02:05");
}

}  // namespace
