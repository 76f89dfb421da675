// Pause in the window (tests/e2e/xvfb_run.sh presses Pause, then F9): the clock, the music and
// the picture stand still, the title says so, and the run goes on as if nothing had happened.
// --start in the window: the part before the scene goes by unseen, then the real clock goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/run_helpers.h"
#include "tests/support/shell.h"

namespace {

using namespace e2e;
using testsupport::Shell;

bool Have(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

// A window run with its output files in `dir`; `env` sets xvfb_run.sh's variables. Returns its
// report (the last line says the exit code and the seconds after the menu).
std::string WindowRun(const fs::path& dir, const std::string& env, const std::string& args) {
  fs::remove_all(dir);
  return Shell(env + " DEMO_ARGS='" + args + "' sh '" + DEMO_SOURCE_DIR + "/tests/e2e/xvfb_run.sh' '" +
               DemoExe() + "' '" + DataDir() + "' '" + dir.string() + "' 1 2>&1");
}

int SecondsAfterMenu(const std::string& report) {
  const size_t at = report.rfind(" after ");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 7);
}

TEST(PauseWindow, AFixedClockRunPausedIsTheSameRunAndTheSameRecording) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "ffmpeg", "ffprobe"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path work = TempDir("pause_fixed");
  // The menu is answered by type-ahead, so no moment of a person's typing enters the run. The
  // show's clock starts with the program, the pause's with the window: the key at 10 s leaves a
  // slow window many seconds to come before the pause must fall inside the show.
  auto args = [](const fs::path& d) {
    return "--keys 5 --fixed-clock --key-at 10 --frame-log " + (d / "log.tsv").string() + " --wav " +
           (d / "sound.wav").string() + " --record " + (d / "video.mkv").string() +
           " --record-size 320x240";
  };
  const fs::path paused = work / "paused", plain = work / "plain";
  const std::string p = WindowRun(paused, "MENU_KEY=none PAUSE_AT=1 PAUSE_FOR=3", args(paused));
  ASSERT_NE(p.find("exit code 0"), std::string::npos) << p << ReadFile(paused / "stderr.txt");
  const std::string u = WindowRun(plain, "MENU_KEY=none", args(plain));
  ASSERT_NE(u.find("exit code 0"), std::string::npos) << u << ReadFile(plain / "stderr.txt");

  EXPECT_NE(ReadFile(paused / "paused-title.txt").find("paused"), std::string::npos);
  EXPECT_EQ(ReadFile(paused / "resumed-title.txt").find("paused"), std::string::npos);
  EXPECT_GE(SecondsAfterMenu(p), SecondsAfterMenu(u) + 2) << p << u;

  const std::string log = ReadFile(plain / "log.tsv");
  EXPECT_GT(log.size(), 10000u);
  EXPECT_TRUE(ReadFile(paused / "log.tsv") == log) << "the paused run's frame log differs";
  EXPECT_TRUE(ReadFile(paused / "sound.wav") == ReadFile(plain / "sound.wav"));
  auto decoded = [](const fs::path& video) {  // a checksum per decoded picture and sound packet
    return Shell("ffmpeg -v error -i '" + video.string() + "' -f framemd5 - | grep -v '^#'");
  };
  const std::string frames = decoded(plain / "video.mkv");
  EXPECT_GT(frames.size(), 1000u);
  EXPECT_TRUE(decoded(paused / "video.mkv") == frames) << "the recordings differ";

  // And the window shows the headless run's frames.
  const Result h = RunProgram({"--headless", "--data", DataDir(), "--keys", "5", "--key-at", "10",
                               "--frame-log", (work / "headless.tsv").string()},
                              work);
  ASSERT_EQ(h.code, 0) << h.err;
  EXPECT_TRUE(ReadFile(work / "headless.tsv") == log);
  fs::remove_all(work);
}

TEST(PauseWindow, InARealTimeRunTheClockStandsStillWhilePaused) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "ffmpeg"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path dir = TempDir("pause_real");
  // The show ends by a key typed after the pause, at a time counted from the menu: however long
  // the window takes to come, the pause falls inside the show.
  const std::string r =
      WindowRun(dir, "PAUSE_AT=2 PAUSE_FOR=4 END_AT=9", "--frame-log " + (dir / "log.tsv").string());
  ASSERT_NE(r.find("exit code 0"), std::string::npos) << r << ReadFile(dir / "stderr.txt");
  EXPECT_NE(ReadFile(dir / "paused-title.txt").find("paused"), std::string::npos);
  const std::vector<LogLine> log = ReadLog(dir / "log.tsv");
  ASSERT_GT(log.size(), 100u);
  // Frames follow each other at the frame rate on the demo's clock, the pause included, while
  // the run took the pause longer than its clock says.
  double gap = 0;
  for (size_t i = 1; i < log.size(); ++i) gap = std::max(gap, log[i].time - log[i - 1].time);
  EXPECT_LT(gap, 0.5);
  EXPECT_GE(SecondsAfterMenu(r), log.back().time - log.front().time + 3) << r;
  fs::remove_all(dir);
}

TEST(StartWindow, SkipsToTheSceneThenPlaysOnInRealTimeFromThere) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "ffmpeg"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path dir = TempDir("start_window");
  const std::string r =
      WindowRun(dir, "", "--start 7 --key-at 268 --frame-log " + (dir / "log.tsv").string());
  ASSERT_NE(r.find("exit code 0"), std::string::npos) << r << ReadFile(dir / "stderr.txt");
  EXPECT_NE(ReadFile(dir / "stdout.txt").find("...we live, we die, we multiply..."),
            std::string::npos);
  const std::vector<LogLine> log = ReadLog(dir / "log.tsv");
  ASSERT_GT(log.size(), 100u);
  // The scene's first frame has the number of a headless run's (the full run's) and its time: the
  // real clock goes on from where the skip ended (a busy machine may show that frame a few
  // frames late, a clock started anew would be seconds off).
  const Result h = RunProgram({"--headless", "--data", DataDir(), "--keys", "5", "--start", "7",
                               "--frame-log", (dir / "headless.tsv").string()},
                              dir);
  ASSERT_EQ(h.code, 0) << h.err;
  const std::vector<LogLine> want = ReadLog(dir / "headless.tsv");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(log.front().scene, "PulsingBallsScene");
  EXPECT_EQ(log.front().frame, want.front().frame);
  EXPECT_NEAR(log.front().time, want.front().time, 0.1);
  double gap = 0;
  for (size_t i = 1; i < log.size(); ++i) gap = std::max(gap, log[i].time - log[i - 1].time);
  EXPECT_LT(gap, 0.5);
  EXPECT_EQ(log.back().scene, "Closing");
  fs::remove_all(dir);
}

// The menu answered by a key promised at a clock time (--key-at) in a window on the fixed clock,
// and when the run skips ahead: the key comes at its time in a person's wait, and the run ends.
TEST(StartWindow, APromisedKeyAnswersTheMenuInAWindow) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "ffmpeg"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path dir = TempDir("key_at_window");
  for (const char* args : {"--fixed-clock --key-at 1:5 --key-at 8", "--start 7 --key-at 1:5"}) {
    const std::string r = WindowRun(dir, "MENU_KEY=none", args);
    EXPECT_NE(r.find("exit code 0"), std::string::npos) << args << ": " << r << ReadFile(dir / "stderr.txt");
    EXPECT_NE(ReadFile(dir / "stdout.txt").find("...we live, we die, we multiply..."), std::string::npos) << args;
  }
  fs::remove_all(dir);
}

}  // namespace
