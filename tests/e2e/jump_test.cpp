// Jumps held to the golden frame log: a first jump (--start 0:00, the whole show) plays the way and
// keeps the state of every scene start it passes and of frame ends within scenes; then a jump to
// every scene, the closing and three moments goes on from those states, and its frame log from its
// first frame on is the golden run's, line for line (each jump is cut short by a key a few seconds
// in: the lines before it are compared). The program built with the software extended type restores
// the same.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

// The log's lines without the heading, as written.
std::vector<std::string> Lines(const fs::path& log) {
  std::istringstream in(ReadFile(log));
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

long FrameOf(const std::string& line) { return std::stol(line); }
double TimeOf(const std::string& line) { return std::stod(line.substr(line.find('\t') + 1)); }
std::string SceneOf(const std::string& line) {
  const size_t a = line.find('\t', line.find('\t') + 1) + 1;
  return line.substr(a, line.find('\t', a) - a);
}

struct Target {
  const char* start;  // the --start value
  const char* scene;  // the scene whose first frame comes first, or null for a moment
  double seconds;     // the moment: its first frame is the first at or after it
};

class Jump : public testing::TestWithParam<const char*> {};

TEST_P(Jump, FromItsFirstFrameOnEveryJumpIsTheGoldenRun) {
  const std::string exe = std::string(DEMO_BINARY_DIR) + "/runner/" + GetParam();
  if (!fs::exists(exe)) GTEST_SKIP() << exe << " is not built in this configuration";
  const fs::path work = TempDir(std::string("jump_") + GetParam());
  ASSERT_EQ(setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1), 0);
  const std::vector<std::string> run = {"--headless", "--data", DataDir(),
                                        "--keys",     "5",      "--progress"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), run.begin(), run.end());
    return more;
  };

  // The first jump: the whole show, every 10th frame the golden one's, its states kept.
  const Result first =
      RunProgram(with({"--start", "0:00", "--frame-log", (work / "full.tsv").string()}), work,
                 "/dev/null", exe);
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_NE(first.err.find("has no saved state on its way yet"), std::string::npos) << first.err;
  const std::vector<std::string> full = Lines(work / "full.tsv");
  const std::vector<std::string> golden =
      Lines(fs::path(DEMO_SOURCE_DIR) / "tests/golden/timeline.tsv");
  std::vector<std::string> sampled;
  for (const std::string& line : full)
    if ((FrameOf(line) - 1) % 10 == 0) sampled.push_back(line);
  ASSERT_TRUE(sampled == golden) << "the first jump's log is not the golden one";

  const Target targets[] = {
      {"1", "GlowCopiesScene", 0},
      {"2", "ShuffledObjectScene", 0},
      {"3", "BallsZoomScene", 0},
      {"4", "EmbossedLogoScene", 0},
      {"5", "KeyframedFlightScene", 0},
      {"6", "HeightFieldScene", 0},
      {"7", "PulsingBallsScene", 0},
      {"closing", "Closing", 0},
      // Moments go on from a state kept within a scene (the first, the zoom, the relief).
      {"1:08.4", nullptr, 68.4},
      {"151.55", nullptr, 151.55},
      {"3:05.2", nullptr, 185.2},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(std::string("--start ") + t.start);
    size_t at = 0;
    while (at < full.size() &&
           (t.scene ? SceneOf(full[at]) != t.scene : TimeOf(full[at]) < t.seconds))
      ++at;
    ASSERT_LT(at, full.size());
    const double until = TimeOf(full[at]) + 3;  // the key: the lines before it are the full run's
    const fs::path log = work / (std::string("jump_") + t.start + ".tsv");
    const Result r = RunProgram(
        with({"--start", t.start, "--key-at", std::to_string(until), "--frame-log", log.string()}),
        work, "/dev/null", exe);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(t.scene ? "goes on from the saved state of " + std::string(t.scene) + "\n"
                                 : std::string("goes on from the saved state of ")),
              std::string::npos)
        << r.err;
    if (!t.scene) {
      EXPECT_NE(r.err.find(" at "), std::string::npos) << "a state within the scene: " << r.err;
    }
    const std::vector<std::string> got = Lines(log);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), full[at]) << "the first frame";
    size_t compared = 0;
    for (; compared < got.size() && TimeOf(got[compared]) < until - 0.1; ++compared)
      ASSERT_EQ(got[compared], full[at + compared]) << "first difference";
    EXPECT_GT(compared, 150u);
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Programs, Jump, testing::Values("demo", "demo-soft"), [](const auto& i) {
  return std::string(i.param == std::string("demo") ? "Native" : "SoftExtended");
});

}  // namespace
