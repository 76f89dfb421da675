// The whole program, headless, with the generated data pack.
#include <gtest/gtest.h>

#include <map>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

// Compared with the very end of standard output, so the final newline counts and nothing may be
// printed after it.
const char* const ClosingText = "Velkor-Tandemics Q71\n\n...we live, we die, we multiply...\n";

// Frame numbers of one scene as the log gives them; -1 means no line seen yet, which works because
// logged frames count from 1.
struct Span {
  long first = -1, last = -1, frames = 0;
  int firstOrder = -1;
};

// Grouped by name alone: a scene name that comes back later widens its one span instead of opening
// a second, so the four opening pictures share the PictureTransition entry.
std::map<std::string, Span> Spans(const std::vector<LogLine>& log) {
  std::map<std::string, Span> spans;
  for (const auto& l : log) {
    Span& s = spans[l.scene];
    if (s.first < 0) {
      s.first = l.frame;
      s.firstOrder = l.order;
    }
    s.last = l.frame;
    ++s.frames;
  }
  return spans;
}

TEST(Timeline, PlaysThroughInOrderAndEndsWithTheClosingText) {
  const fs::path work = TempDir("timeline");
  const Result r = RunProgram({"--headless", "--data", DataDir(), "--keys", "5", "--frame-log",
                        (work / "log.tsv").string(), "--frames", (work / "frames").string(),
                        "--frames-every", "1000"},
                       work);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Without this check a shorter output would make the unsigned subtraction below wrap, and substr
  // would throw instead of failing the test.
  ASSERT_GE(r.out.size(), std::string(ClosingText).size());
  EXPECT_EQ(r.out.substr(r.out.size() - std::string(ClosingText).size()), ClosingText);
  EXPECT_EQ(r.out.find("Tavrel QR-mode V3.1415"), 0u);

  const auto log = ReadLog(work / "log.tsv");
  ASSERT_FALSE(log.empty());
  const auto spans = Spans(log);
  const std::pair<const char*, int> starts[] = {
      {"PictureTransition", 0}, {"GlowCopiesScene", 4},       {"ShuffledObjectScene", 11},
      {"BallsZoomScene", 17},   {"EmbossedLogoScene", 23},    {"KeyframedFlightScene", 28},
      {"HeightFieldScene", 34}, {"PulsingBallsScene", 37},    {"Closing", 39}};
  long previous = 0;
  for (const auto& [scene, order] : starts) {
    ASSERT_TRUE(spans.count(scene)) << scene;
    const Span& s = spans.at(scene);
    EXPECT_EQ(s.firstOrder, order) << scene;
    // Since last is the final line bearing a name, this also rules out two scenes interleaving: a
    // late line of the earlier scene would push previous past this first.
    EXPECT_GT(s.first, previous) << scene << " follows the one before";
    previous = s.last;
  }
  // The closing picture stands for 257 ticks at about 46.4 ticks a second.
  const Span& closing = spans.at("Closing");
  // Frame n is taken to be at index n - 1, which needs a log that starts at frame 1 and has a line
  // for each frame.
  const double seconds = log[size_t(closing.last - 1)].time - log[size_t(closing.first - 1)].time;
  // 257 / 46.427 is about 5.54 s; first to last frame falls one frame (about 0.014 s) short of the
  // full stay, well inside the 0.1 allowed.
  EXPECT_NEAR(seconds, 257 / 46.427, 0.1);
  EXPECT_TRUE(fs::exists(work / "frames" / "frame000001.png"));
  fs::remove_all(work);
}

TEST(Timeline, TwoHeadlessRunsGiveTheSameFrames) {
  const fs::path work = TempDir("twice");
  // The second run also records the sound: what is recorded changes no frame.
  for (const char* name : {"a.tsv", "b.tsv"}) {
    std::vector<std::string> args = {"--headless", "--data", DataDir(), "--keys", "5",
                                     "--frame-log", (work / name).string()};
    if (name[0] == 'b') args.insert(args.end(), {"--wav", (work / "b.wav").string()});
    const Result r = RunProgram(args, work);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  const std::string a = ReadFile(work / "a.tsv"), b = ReadFile(work / "b.tsv");
  // Two empty logs would compare equal.
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "frame logs differ";
  fs::remove_all(work);
}

TEST(Timeline, AKeyDuringTheFirstPictureLeavesOneFramePerLaterScene) {
  const fs::path work = TempDir("key");
  const Result r = RunProgram({"--headless", "--data", DataDir(), "--keys", "5", "--key-at", "1",
                        "--frame-log", (work / "log.tsv").string()},
                       work);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto spans = Spans(ReadLog(work / "log.tsv"));
  for (const char* scene : {"GlowCopiesScene", "ShuffledObjectScene", "BallsZoomScene",
                            "EmbossedLogoScene", "KeyframedFlightScene", "HeightFieldScene",
                            "PulsingBallsScene"}) {
    ASSERT_TRUE(spans.count(scene)) << scene;
    EXPECT_EQ(spans.at(scene).frames, 1) << scene;
  }
  // The first picture ran about one second, the other three one frame each.
  EXPECT_NEAR(double(spans.at("PictureTransition").frames), 70 + 3, 2);
  // The key does not cut the closing picture short: its 5.54 s at 70 frames a second make about
  // 387 frames.
  EXPECT_GT(spans.at("Closing").frames, 300);
  fs::remove_all(work);
}

}  // namespace
