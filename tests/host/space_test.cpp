// The room a recording needs, against what the real runs took at their peak (pieces and the
// joined copy, or the spool and the pieces while the run goes on): never less, and not so much
// more that a disk with room enough is refused.
#include "host/output/space.h"

#include <gtest/gtest.h>

namespace {

using host::output::RoomNeeded;
using host::output::RoomPlan;

RoomPlan Plan(const char* start, uint32_t fps, bool archive, int encoders, bool realTime = false) {
  RoomPlan p;
  p.startScene = start;
  p.fps = fps;
  p.archive = archive;
  p.encoders = encoders;
  p.realTime = realTime;
  return p;
}

TEST(Room, HoldsThePeakOfEachRun) {
  constexpr uint64_t MB = 1000000;
  const uint64_t spool = 1400 * (64000 + 1024);  // bytes of a spooled piece
  struct Case {
    const char* name;
    RoomPlan plan;
    uint64_t peak, most;  // the run's peak, measured; the most the check may ask
  } cases[] = {
      // the archive: 1016 MB of pieces, the joined copy as much
      {"whole archive", Plan("", 70, true, 7), 2 * 1016 * MB, 2600 * MB},
      // the closing alone: 388 frames spooled, 271 KB encoded
      {"archive from the closing", Plan("Closing", 70, true, 7), 388 * spool / 1400, 40 * MB},
      {"recording from the closing", Plan("Closing", 70, false, 3), 388 * spool / 1400, 40 * MB},
      // the recording: six pieces spooled while 179 MB of pieces are encoded
      {"whole recording", Plan("", 70, false, 3), 6 * spool + 179 * MB, 950 * MB},
      {"whole recording, one encoder", Plan("", 70, false, 1), 2 * 179 * MB, 700 * MB},
      // at 35 fps the pieces take 77 % of the bytes, the spool as many pieces
      {"recording at 35 fps", Plan("", 35, false, 3), 6 * spool + 138 * MB, 950 * MB},
      {"archive at 35 fps", Plan("", 35, true, 7), 2 * 630 * MB, 2600 * MB},
      // its frames spooled whole (8-bit, as the machine holds them) beside its pieces: 128 MB
      {"archive from scene 7", Plan("PulsingBallsScene", 70, true, 7), 128 * MB, 150 * MB},
      // a window run: no spool, one file of 5.1 times the pieces' bytes, then the joined copy
      {"window recording from scene 7", Plan("PulsingBallsScene", 70, false, 1, true), 2 * 30 * MB, 120 * MB},
  };
  for (const Case& c : cases) {
    const uint64_t need = RoomNeeded(c.plan);
    EXPECT_GE(need, c.peak) << c.name;
    EXPECT_LE(need, c.most) << c.name;
  }
  // Two videos on one disk need the sum: the recorders add up their claims (tests/e2e/outputs_test).
}

TEST(Room, AStreamNeedsNoJoinedCopy) {
  RoomPlan file = Plan("", 70, true, 7), stream = file;
  stream.stream = true;
  EXPECT_LT(RoomNeeded(stream), RoomNeeded(file));
  EXPECT_GT(RoomNeeded(stream), 1016000000u);  // the pieces
}

}  // namespace

// A recording from a moment is planned from the scene it falls in (its frames' first at 70 fps).
TEST(Room, AMomentFallsInTheSceneWhoseFramesAreShownThen) {
  const std::pair<double, const char*> cases[] = {
      {0, "PictureTransition"},   {15.37, "PictureTransition"}, {1076 / 70.0, "GlowCopiesScene"},
      {151.5, "BallsZoomScene"},  {265.2, "PulsingBallsScene"}, {279.39, "Closing"}, {9999, "Closing"}};
  for (const auto& [seconds, scene] : cases) EXPECT_EQ(host::output::SceneAt(seconds), scene) << seconds;
}
