// Whole runs with --record: the video's length, pictures and sound agree with the frame log, the
// PNG frames and the WAV of the same run; a missing or failing ffmpeg ends the run with one clear
// line and leaves no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "program/program.h"
#include "tests/support/paths.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Shell;

using testsupport::HaveFfmpeg;

class RecordRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("q71_record_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    platform::console::SetEcho(false);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // A short whole run: a key after one second, so every later scene draws one frame, then the
  // closing picture and its wait.
  int Demo(std::vector<std::string> extra, std::string* err = nullptr) {
    std::vector<std::string> args = {"--headless", "--keys", "5", "--key-at", "1", "--data",
                                     std::string(DEMO_BINARY_DIR) + "/data"};
    args.insert(args.end(), extra.begin(), extra.end());
    ::testing::internal::CaptureStderr();
    const int code = DemoMain(args);
    const std::string e = ::testing::internal::GetCapturedStderr();
    platform::console::TakeTranscript();
    if (err) *err = e;
    return code;
  }

  std::string P(const char* name) const { return (dir_ / name).string(); }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  void FakeFfmpeg(const std::string& body) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
    chmod((bin / "ffmpeg").c_str(), 0755);
    setenv("PATH", (bin.string() + ":/bin:/usr/bin").c_str(), 1);
  }

  fs::path dir_;
  std::string savedPath_;
};

// RMS of the sound in 50 ms windows (stereo 16-bit at 44100 Hz).
std::vector<double> Envelope(const std::string& s16, size_t skipBytes = 0) {
  std::vector<double> env;
  const size_t window = 2205 * 2;  // samples
  const auto* p = reinterpret_cast<const int16_t*>(s16.data() + skipBytes);
  const size_t n = (s16.size() - skipBytes) / 2;
  for (size_t at = 0; at + window <= n; at += window) {
    double sum = 0;
    for (size_t i = 0; i < window; ++i) sum += double(p[at + i]) * p[at + i];
    env.push_back(std::sqrt(sum / window));
  }
  return env;
}

TEST_F(RecordRun, VideoMatchesTheFrameLogPngsAndSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string video = P("q71.mp4");
  ASSERT_EQ(Demo({"--record", video, "--record-size", "640x480", "--frame-log", P("log.tsv"), "--frames",
                  P("frames"), "--frames-every", "60", "--wav", P("q71.wav")}),
            0);

  std::ifstream log(P("log.tsv"));
  std::string line;
  int64_t frames = -1;  // the header line
  while (std::getline(log, line)) ++frames;
  ASSERT_GT(frames, 300);

  auto probe = [&](const std::string& what) {
    return Shell("ffprobe -v error " + what + " -of default=nw=1:nk=1 '" + video + "'");
  };
  EXPECT_EQ(std::atoll(probe("-select_streams v:0 -show_entries stream=nb_frames").c_str()), frames);
  EXPECT_EQ(probe("-select_streams v:0 -show_entries stream=width,height"), "640\n480\n");
  const double seconds = double(frames) / 70;
  EXPECT_NEAR(std::atof(probe("-show_entries format=duration").c_str()), seconds, 0.05);
  EXPECT_NEAR(std::atof(probe("-select_streams a:0 -show_entries stream=duration").c_str()), seconds, 0.05);

  // Sampled frames, decoded and brought back to 320 x 200, are the PNG of the same frame within
  // the codec's error, and far from the PNG of another frame.
  auto decoded = [&](int64_t n) {
    return Shell("ffmpeg -v error -i '" + video + "' -vf 'select=eq(n\\," + std::to_string(n - 1) +
                 "),scale=320:200:flags=neighbor' -frames:v 1 -f rawvideo -pix_fmt rgb24 pipe:1");
  };
  auto png = [&](int64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06lld.png", static_cast<long long>(n));
    return Shell("ffmpeg -v error -i '" + (dir_ / "frames" / name).string() + "' -f rawvideo -pix_fmt rgb24 pipe:1");
  };
  auto meanDiff = [](const std::string& a, const std::string& b) {
    double d = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) d += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return d / double(a.size());
  };
  for (int64_t n : {int64_t(61), int64_t(181), (frames - 1) / 60 * 60 + 1}) {
    const std::string v = decoded(n), p = png(n);
    ASSERT_EQ(v.size(), 320u * 200 * 3) << n;
    ASSERT_EQ(p.size(), 320u * 200 * 3) << n;
    EXPECT_LT(meanDiff(v, p), 6.0) << "frame " << n;
  }
  EXPECT_GT(meanDiff(decoded(61), png(1)), 6.0);  // the comparison can tell frames apart

  // The sound track is the run's sound: its loudness over time follows the WAV recorded beside it.
  const std::string track = Shell("ffmpeg -v error -i '" + video + "' -map 0:a -f s16le -ac 2 -ar 44100 pipe:1");
  std::ifstream wavIn(P("q71.wav"), std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(wavIn)), std::istreambuf_iterator<char>());
  const auto a = Envelope(track), b = Envelope(wav, 44);
  ASSERT_GT(b.size(), 20u);
  double peak = 0;
  for (double v : b) peak = std::max(peak, v);
  if (peak < 50) GTEST_SKIP() << "the run has no sound yet";
  double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    sa += a[i], sb += b[i], sab += a[i] * b[i], saa += a[i] * a[i], sbb += b[i] * b[i];
  }
  const double dn = double(n);
  const double corr = (dn * sab - sa * sb) / std::sqrt((dn * saa - sa * sa) * (dn * sbb - sb * sb));
  EXPECT_GT(corr, 0.95);
}

TEST_F(RecordRun, MissingFfmpegIsAClearErrorBeforeTheRun) {
  setenv("PATH", (dir_ / "none").c_str(), 1);
  std::string err;
  EXPECT_EQ(Demo({"--record", P("q71.mp4")}, &err), 2);
  EXPECT_EQ(err, "q71: ffmpeg was not found on PATH (it is needed for --record)\n");
  EXPECT_TRUE(Files().empty());
}

TEST_F(RecordRun, FailingFfmpegEndsTheRunAndLeavesNoFile) {
  FakeFfmpeg("echo 'Unknown encoder libx264' >&2; exit 1");
  std::string err;
  EXPECT_EQ(Demo({"--record", P("q71.mkv")}, &err), 2);
  EXPECT_NE(err.find("q71: recording " + P("q71.mkv") + " failed: piece 1: Unknown encoder libx264\n"), std::string::npos)
      << err;
  for (const auto& f : Files()) EXPECT_EQ(f, "bin");
}

// ffmpeg that ends well with a file short of frames, sound or its index (as on a full disk in its
// trailer): the recording does not count. One line says what is short, exit code 2, the old file
// stays byte for byte and no temporary is left.
TEST_F(RecordRun, AShortFileNeverReplacesTheOldOne) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string ffmpeg = Shell("command -v ffmpeg");
  ASSERT_FALSE(ffmpeg.empty());
  // The real ffmpeg, then the output (its last argument, a file: name) cut when it matches CUT,
  // and exit 0.
  FakeFfmpeg("'" + ffmpeg.substr(0, ffmpeg.size() - 1) + "' \"$@\" || exit $?\n"
             "for out; do :; done\nout=${out#file:}\n"
             "if printf '%s\\n' \"$out\" | grep -Eq -- \"$CUT\" && [ -f \"$out\" ]; then\n"
             "  size=$(stat -c %s \"$out\"); truncate -s \"${CUT_TO:-$((size / 2))}\" \"$out\"\n"
             "fi\n"
             "exit 0");
  const struct {
    const char* name;
    const char* option;
    const char* file;
    const char* cut;    // the output cut
    const char* cutTo;  // bytes kept (empty: half)
    const char* says;
  } cases[] = {
      {"a piece cut", "--record", "old.mp4", "seg0\\.mp4\\.part$", "", "piece 1: the file is not readable ("},
      {"the sound cut", "--record", "old.mp4", "audio\\.part$", "", "the sound lasts "},
      {"no index", "--record", "old.mp4", "\\.q71\\.[0-9]+\\.[0-9]+\\.part$", "100", "the "},  // not readable, or no frame in it
      {"the final file cut", "--record", "old.mkv", "\\.q71\\.[0-9]+\\.[0-9]+\\.part$", "", "the video holds "},
      // an archive's pieces are not counted one by one: the joined file's count finds it
      {"an archive's piece cut", "--archive", "old.mkv", "seg0\\.mkv\\.part$", "", "the video holds "},
  };
  const std::string old = "an old recording\n";
  for (const auto& c : cases) {
    std::ofstream(P(c.file), std::ios::binary | std::ios::trunc) << old;
    setenv("CUT", c.cut, 1);
    setenv("CUT_TO", c.cutTo, 1);
    std::string err;
    EXPECT_EQ(Demo({c.option, P(c.file)}, &err), 2) << c.name;
    const std::string head = "q71: recording " + P(c.file) + " failed: " + c.says;
    EXPECT_EQ(err.compare(0, head.size(), head), 0) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    std::ifstream in(P(c.file), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old) << c.name;
    auto files = Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"bin", c.file})) << c.name;
    fs::remove(P(c.file));
  }
  unsetenv("CUT");
  unsetenv("CUT_TO");
}

TEST_F(RecordRun, OptionAndDataErrorsAreOneLine) {
  std::string err;
  EXPECT_EQ(Demo({"--record", P("q71.avi")}, &err), 2);
  EXPECT_NE(err.find("must end in .mp4 or .mkv"), std::string::npos) << err;
  EXPECT_EQ(DemoMain({"--headless", "--data", P("nowhere")}), 2);
  EXPECT_EQ(DemoMain({"--frobnicate"}), 2);
  EXPECT_TRUE(Files().empty());
}

}  // namespace
