// A window run on a virtual display (tests/e2e/xvfb_run.sh): the menu answered by a key sent to
// the window, the scene shown at 4:3, the closing text shown, a recording made while watching.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

#include "tests/support/paths.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Shell;

bool Have(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecordWindow, PlaysInAWindowAnsweredByAKeyAndRecords) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "ffmpeg", "ffprobe"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path dir = fs::temp_directory_path() / ("q71_window_" + std::to_string(getpid()));
  fs::remove_all(dir);
  const fs::path video = dir / "watched.mkv";
  // The show ends by a space typed 4 s after the menu's answer (after the screenshot at 3 s).
  const std::string cmd = "END_AT=4 DEMO_ARGS='--record " + video.string() + "' sh '" + DEMO_SOURCE_DIR +
                          "/tests/e2e/xvfb_run.sh' '" + DEMO_BINARY_DIR + "/runner/demo' '" + DEMO_BINARY_DIR +
                          "/data' '" + dir.string() + "' 3 2>&1";
  const std::string log = Shell(cmd);
  ASSERT_NE(log.find("exit code 0"), std::string::npos) << log << Slurp(dir / "stderr.txt");

  // The menu's answer came from the window: the run reached the closing text.
  EXPECT_NE(Slurp(dir / "stdout.txt").find("...we live, we die, we multiply..."), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "menu.png"));
  EXPECT_TRUE(fs::exists(dir / "closing.png"));

  // The opening picture on the display, 2 to 3 s after the menu's answer, when every frame is
  // noise that fills the picture: a lit area of 4:3 (the window letterboxes 320 x 200).
  const std::string rgb = Shell("ffmpeg -v error -i '" + (dir / "shot-3.png").string() +
                                "' -f rawvideo -pix_fmt rgb24 pipe:1");
  ASSERT_EQ(rgb.size(), 1280u * 1024 * 3);
  int minX = 1280, maxX = -1, minY = 1024, maxY = -1;
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1280; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(&rgb[(size_t(y) * 1280 + x) * 3]);
      if (p[0] > 16 || p[1] > 16 || p[2] > 16) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
  const int w = maxX - minX + 1, h = maxY - minY + 1;
  ASSERT_GT(w, 300);
  EXPECT_LE(std::abs(w * 3 - h * 4), 12) << w << "x" << h;

  // The recording made while watching has the run's length and a sound track.
  const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_type -of default=nw=1:nk=1 '" +
                                  video.string() + "'");
  EXPECT_EQ(probe, "video\naudio\n");
  const double seconds =
      std::atof(Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + video.string() + "'").c_str());
  // A key 4 s after the menu's answer, then the closing wait of about 5.5 s; the recording starts
  // once the menu is answered.
  EXPECT_GT(seconds, 6.0);
  EXPECT_LT(seconds, 15.0);
  fs::remove_all(dir);
}

// A window run on a machine with no sound device (SDL on ALSA with no device configured): the
// show plays on, silent, after one line that says so (none of ALSA's own); the stream is still
// taken at the device rate, paced by the clock, so the sound file holds the run's length.
TEST(RecordWindow, WithNoSoundDeviceTheShowPlaysOnSilent) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "ffmpeg"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path dir = fs::temp_directory_path() / ("q71_no_sound_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The window script's virtual display sets SDL's dummy driver; the program is started through
  // this script, which keeps its process (exec) so that its window is found.
  const fs::path demo = dir / "demo-without-sound";
  std::ofstream(demo) << "#!/bin/sh\nSDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/dev/null exec '" << DEMO_BINARY_DIR
                         << "/runner/demo' \"$@\"\n";
  fs::permissions(demo, fs::perms::owner_all);
  const fs::path out = dir / "run";
  const std::string log =
      Shell("END_AT=4 DEMO_ARGS='--frame-log " + (out / "log.tsv").string() + " --wav " + (out / "sound.wav").string() +
            "' sh '" + DEMO_SOURCE_DIR + "/tests/e2e/xvfb_run.sh' '" + demo.string() + "' '" + DEMO_BINARY_DIR + "/data' '" +
            out.string() + "' 1 2>&1");
  ASSERT_NE(log.find("exit code 0"), std::string::npos) << log << Slurp(out / "stderr.txt");
  EXPECT_NE(Slurp(out / "stdout.txt").find("...we live, we die, we multiply..."), std::string::npos);
  const std::string err = Slurp(out / "stderr.txt");
  EXPECT_EQ(err.rfind("q71: no sound device (", 0), 0u) << err;
  const std::string tail = "): the show plays on, silent\n";
  EXPECT_TRUE(err.size() > tail.size() && err.compare(err.size() - tail.size(), tail.size(), tail) == 0) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  // The sound file's length (the stream taken from the card's set-up on) against the clock time
  // from the first frame to the last: a stream taken as fast as it is made, or not at all, would
  // be far off.
  const std::string logText = Slurp(out / "log.tsv");
  const size_t firstLine = logText.find('\n'), lastLine = logText.rfind('\n', logText.size() - 2);
  ASSERT_NE(firstLine, lastLine);
  auto timeAt = [&](size_t line) { return std::atof(logText.c_str() + logText.find('\t', line) + 1); };
  const double played = timeAt(lastLine) - timeAt(firstLine);
  const double soundSeconds = double(fs::file_size(out / "sound.wav") - 44) / (44100 * 4);  // SB16: 16-bit stereo
  EXPECT_GT(played, 6.0);
  EXPECT_NEAR(soundSeconds, played, 0.5);
  fs::remove_all(dir);
}

// The X server goes away under a window run (tests/e2e/display_lost.sh), while it records or
// while the menu waits: the run ends as on a fatal error, with one line and exit code 1, never a
// crash; every old file stays as it was and no temporary is left.
TEST(RecordWindow, TheDisplayGoingAwayEndsTheRunCleanly) {
  for (const char* tool : {"Xvfb", "ffmpeg", "ffprobe"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path dir = fs::temp_directory_path() / ("q71_display_lost_" + std::to_string(getpid()));
  const struct {
    const char* name;
    const char* wait;
    std::vector<std::string> options;  // the outputs, in dir/out
  } cases[] = {
      {"while recording", "writing", {"--keys", "5", "--frame-log", "w.tsv", "--wav", "w.wav", "--record", "w.mkv"}},
      {"at the menu", "menu", {"--fixed-clock", "--frame-log", "w.tsv"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::string args, names;
    for (const std::string& o : c.options) {
      const bool file = o.rfind("w.", 0) == 0;
      if (file) {
        std::ofstream(out / o) << "old " << o << "\n";
        names += (names.empty() ? "" : ", ") + (out / o).string();
      }
      args += " '" + (file ? (out / o).string() : o) + "'";
    }
    const std::string log = Shell("sh '" + DEMO_SOURCE_DIR + "/tests/e2e/display_lost.sh' '" + DEMO_BINARY_DIR +
                                  "/runner/demo' '" + dir.string() + "' " + c.wait + " --data '" + DEMO_BINARY_DIR +
                                  "/data'" + args + " 2>&1");
    EXPECT_NE(log.find("exit 1\n"), std::string::npos) << c.name << ": " << log << Slurp(dir / "stderr.txt");
    EXPECT_EQ(Slurp(dir / "stderr.txt"), "q71: the display went away; nothing was kept: " + names + "\n") << c.name;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> want;
    for (const std::string& o : c.options)
      if (o.rfind("w.", 0) == 0) {
        want.push_back(o);
        EXPECT_EQ(Slurp(out / o), "old " + o + "\n") << c.name;
      }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want) << c.name;
  }
  fs::remove_all(dir);
}

// The connection to the X server breaks at points spread over the window's opening, from the
// run's first temporary file to its menu (tests/e2e/display_cut.sh: the same read of the
// connection made to fail on every run): wherever it breaks, the run ends as when the display
// goes away, with one line and exit code 1, the old file as it was and no temporary left. (A
// handler that let the SDL call in progress go on into the broken connection ended in Xlib's
// own exit, a crash, an assertion of libxcb or a wait for ever.)
TEST(RecordWindow, AConnectionBrokenWhileTheWindowOpensEndsTheRunCleanly) {
  for (const char* tool : {"Xvfb", "strace", "timeout"})
    if (!Have(tool)) GTEST_SKIP() << tool << " not installed";
  if (std::system("strace -qq -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace may not trace here";
  const fs::path dir = fs::temp_directory_path() / ("q71_display_cut_" + std::to_string(getpid()));
  const fs::path out = dir / "out", log = out / "w.tsv";
  auto run = [&](int read) {
    fs::remove_all(dir);
    fs::create_directories(out);
    std::ofstream(log) << "old\n";
    return Shell("sh '" + DEMO_SOURCE_DIR + "/tests/e2e/display_cut.sh' '" + DEMO_BINARY_DIR +
                 "/runner/demo' '" + dir.string() + "' " + std::to_string(read) + " --data '" +
                 DEMO_BINARY_DIR + "/data' --fixed-clock --frame-log '" + log.string() + "' 2>&1");
  };
  int part = 0, menu = 0;
  const std::string counts = run(0);
  ASSERT_EQ(std::sscanf(counts.c_str(), "part %d menu %d", &part, &menu), 2) << counts;
  ASSERT_GT(part, 0) << counts;
  ASSERT_GT(menu, part + 8) << counts;
  constexpr int Points = 8;
  for (int k = 1; k <= Points; ++k) {
    const int read = part + (menu - part) * k / (Points + 1);
    const std::string result = run(read);
    EXPECT_NE(result.find("exit 1\n"), std::string::npos) << "read " << read << ": " << result
                                                           << Slurp(dir / "stderr.txt");
    EXPECT_EQ(Slurp(dir / "stderr.txt"), "q71: the display went away; nothing was kept: " + log.string() + "\n")
        << "read " << read;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"w.tsv"}) << "read " << read;
    EXPECT_EQ(Slurp(log), "old\n") << "read " << read;
  }
  fs::remove_all(dir);
}

}  // namespace
