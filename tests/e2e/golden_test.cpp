// The full headless timeline against the recorded golden frame log: a change to any pixel,
// palette, tick or music position shows here. scripts/regen-golden records it anew on purpose.
#include <gtest/gtest.h>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

TEST(Golden, TheTimelineMatchesTheRecordedFrameLog) {
  const fs::path golden = fs::path(DEMO_SOURCE_DIR) / "tests/golden/timeline.tsv";
  ASSERT_TRUE(fs::exists(golden));
  const fs::path work = TempDir("golden");
  const Result r = RunProgram({"--headless", "--data", DataDir(), "--keys", "5", "--frame-log",
                               (work / "log.tsv").string()},
                              work);
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream want(golden), got(work / "log.tsv");
  std::string w, g;
  std::getline(want, w);
  std::getline(got, g);
  EXPECT_EQ(g, w) << "header";
  long frame = 0, compared = 0;
  while (std::getline(want, w)) {
    const long wanted = std::stol(w);
    while (frame < wanted && std::getline(got, g)) frame = std::stol(g);
    ASSERT_EQ(frame, wanted) << "the run ended before frame " << wanted;
    ASSERT_EQ(g, w) << "first difference at frame " << wanted
                    << " (run scripts/regen-golden if the change is meant)";
    ++compared;
  }
  EXPECT_GT(compared, 1000);
  EXPECT_FALSE(std::getline(got, g) && std::stol(g) >= frame + 10) << "the run is longer than the golden one";
  fs::remove_all(work);
}

}  // namespace
