// The video recorder: container names, a failing or missing ffmpeg, and real recordings whose
// length, pictures and sound track are checked with ffprobe / ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/output/output.h"
#include "host/output/picture.h"
#include "host/output/recorder.h"
#include "host/output/video.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using host::output::FrameInfo;
using Options = host::output::VideoSettings;

using testsupport::Shell;

class VideoRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("q71_video_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    platform::keyboard::Reset();
    platform::timer::Reset();
    platform::timer::SetStepRate(70);
    platform::timer::UseFixedClock();
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    platform::keyboard::Reset();
    fs::remove_all(dir_);
  }

  // A PATH whose only ffmpeg is this shell script.
  void FakeFfmpeg(const std::string& body) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
    chmod((bin / "ffmpeg").c_str(), 0755);
    setenv("PATH", (bin.string() + ":/bin:/usr/bin").c_str(), 1);
  }

  Options Record(const std::string& name, uint32_t w = 640, uint32_t h = 480) {
    Options o;
    o.fps = 70;
    o.file = (dir_ / name).string();
    o.width = w;
    o.height = h;
    return o;
  }

  // Frame k: the left half one colour that changes with k, the right half fixed.
  static std::vector<uint8_t> Picture(int k) {
    std::vector<uint8_t> rgb(320 * 200 * 3);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t* p = &rgb[(y * 320 + x) * 3];
        if (x < 160) {
          p[0] = uint8_t(k * 3);
          p[1] = uint8_t(255 - k * 3);
          p[2] = 40;
        } else {
          p[0] = 250;
          p[1] = 200;
          p[2] = 20;
        }
      }
    return rgb;
  }

  // Feeds `frames` frames a fixed-step clock apart, with a sine of sound after each, as the
  // headless frame end does.
  // What Finish's error says ("no error" when it ends well).
  static std::string FinishError(host::output::Recorder& r) {
    try {
      r.Finish();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  }
  static void Feed(host::output::Recorder& r, int frames, bool sound) {
    std::vector<int16_t> audio(630 * 2);
    for (int k = 0; k < frames; ++k) {
      const auto rgb = Picture(k);
      FrameInfo info{uint64_t(k + 1), platform::timer::Seconds(), "Test", 0, 0, 0, 0, 0, rgb.data()};
      r.Frame(info);
      platform::timer::Step();
      if (sound) {
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = int16_t(8000 * ((i / 2 / 50) % 2 ? 1 : -1));
        r.Audio(audio.data(), 630, 44100, 2);  // 1/70 s at 44100 Hz
      }
    }
  }

  // What the folder holds once the run has ended (its locks let go, as the run's end does).
  std::vector<std::string> Files() const {
    host::output::ReleaseLocks();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    return names;
  }

  static bool HaveFfmpeg() { return !host::video::FindFfmpeg().empty() && !Shell("command -v ffprobe").empty(); }

  double Probe(const std::string& file, const std::string& entry, const std::string& stream = "") {
    const std::string cmd = "ffprobe -v error " + (stream.empty() ? "" : "-select_streams " + stream + " ") +
                            "-show_entries " + entry + " -of default=nw=1:nk=1 '" + file + "' 2>/dev/null";
    return std::atof(Shell(cmd).c_str());
  }

  fs::path dir_;
  std::string savedPath_;
};

TEST(VideoContainer, ByExtension) {
  using host::video::Container;
  EXPECT_EQ(Container("out.mp4"), "mp4");
  EXPECT_EQ(Container("dir.x/OUT.MKV"), "matroska");
  EXPECT_EQ(Container("out.Mp4"), "mp4");
  for (const char* bad : {"out.avi", "out", "mp4", "out.mp4/", "dir.mp4/out", ".mp4", "out.mp4.part"})
    EXPECT_EQ(Container(bad), "") << bad;
}

TEST(VideoContainer, ScaleKeeps43WithBarsAndEvenSides) {
  using host::video::ScaleFilter;
  EXPECT_EQ(ScaleFilter(1280, 960), "scale=1280:960:flags=neighbor,setsar=1,format=yuv420p");
  EXPECT_EQ(ScaleFilter(1920, 1080),
            "scale=1440:1080:flags=neighbor,pad=1920:1080:240:0:black,setsar=1,format=yuv420p");
}

TEST_F(VideoRecorder, MissingFfmpegOrBadNameIsAClearError) {
  setenv("PATH", (dir_ / "nothing").c_str(), 1);
  try {
    host::output::MakeVideoRecorder(Record("out.mp4"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("ffmpeg was not found"), std::string::npos) << e.what();
  }
  setenv("PATH", savedPath_.c_str(), 1);
  EXPECT_THROW(host::output::MakeVideoRecorder(Record("out.avi")), std::runtime_error);
  Options o = Record("out.mp4");
  o.file = (dir_ / "no_such_dir" / "out.mp4").string();
  EXPECT_THROW(host::output::MakeVideoRecorder(o), std::runtime_error);
  EXPECT_TRUE(Files().empty());
}

// However ffmpeg fails — at once, after taking every frame, or in the muxing pass — the error
// names the cause in one line and nothing is left under the final name or as a temporary file.
TEST_F(VideoRecorder, FailingFfmpegLeavesNoFile) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"echo 'Unknown encoder libx264' >&2; exit 1", "Unknown encoder libx264"},
      {"cat >/dev/null; echo 'disk full' >&2; exit 1", "disk full"},
      // the encoding passes (the real ffmpeg) work; the muxing pass (-nostdin) fails
      {"case \"$*\" in *-nostdin*) echo 'mux broke' >&2; exit 1;; esac; exec env PATH=/usr/bin:/bin ffmpeg \"$@\"",
       "mux broke"},
      // the picture's encoder works; the sound's (raw samples on stdin) fails
      {"case \"$*\" in *s16le*) echo 'sound broke' >&2; exit 1;; esac; exec env PATH=/usr/bin:/bin ffmpeg \"$@\"",
       "sound broke"},
  };
  const bool real = HaveFfmpeg();
  for (const Case& c : cases) {
    if (!real && std::string(c.script).find("exec") != std::string::npos) continue;
    FakeFfmpeg(c.script);
    auto r = host::output::MakeVideoRecorder(Record("out.mp4"));
    Feed(*r, 20, true);
    try {
      r->Finish();
      ADD_FAILURE() << "no error for: " << c.script;
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
    r.reset();
    const auto left = Files();
    EXPECT_TRUE(left.empty()) << c.script << ": " << (left.empty() ? "" : left.front());
    platform::keyboard::Reset();  // a dead ffmpeg asks the run to end
  }
}

TEST_F(VideoRecorder, AbandonedRecordingLeavesNoFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  {
    auto r = host::output::MakeVideoRecorder(Record("out.mkv"));
    Feed(*r, 5, true);
  }  // never finished (the program died)
  EXPECT_TRUE(Files().empty());
}

TEST_F(VideoRecorder, RecordsPicturesAndSoundInStep) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string file = (dir_ / "out.mp4").string();
  auto r = host::output::MakeVideoRecorder(Record("out.mp4"));
  Feed(*r, 70, true);
  r->Finish();
  EXPECT_EQ(Files(), std::vector<std::string>{"out.mp4"});

  EXPECT_EQ(Probe(file, "stream=width", "v:0"), 640);
  EXPECT_EQ(Probe(file, "stream=height", "v:0"), 480);
  EXPECT_EQ(Probe(file, "stream=nb_frames", "v:0"), 70);
  EXPECT_NEAR(Probe(file, "stream=duration", "v:0"), 1.0, 0.02);
  EXPECT_NEAR(Probe(file, "stream=duration", "a:0"), 1.0, 0.05);
  EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 '" +
                file + "'"),
            "aac\n");

  // Frame 40 decoded and brought back to 320 x 200 matches the picture sent, within the codec's
  // error, and the edge between the halves is sharp.
  const std::string raw =
      Shell("ffmpeg -v error -i '" + file +
          "' -vf 'select=eq(n\\,40),scale=320:200:flags=neighbor' -frames:v 1 -f rawvideo -pix_fmt rgb24 pipe:1");
  ASSERT_EQ(raw.size(), 320u * 200 * 3);
  const auto want = Picture(40);
  double diff = 0;
  for (size_t i = 0; i < raw.size(); ++i) diff += std::abs(int(uint8_t(raw[i])) - int(want[i]));
  EXPECT_LT(diff / double(raw.size()), 4.0);
  const uint8_t* row = reinterpret_cast<const uint8_t*>(raw.data()) + 100 * 320 * 3;
  EXPECT_NEAR(row[158 * 3], want[(100 * 320 + 158) * 3], 12);
  EXPECT_NEAR(row[161 * 3], 250, 12);

  // The sound is there and loud where it was loud.
  const std::string level = Shell("ffmpeg -v info -i '" + file + "' -map 0:a -af volumedetect -f null - 2>&1 | grep mean_volume");
  const size_t at = level.find("mean_volume:");
  ASSERT_NE(at, std::string::npos) << level;
  EXPECT_GT(std::atof(level.c_str() + at + 12), -20.0) << level;
}

// A run nobody watches is encoded in pieces side by side (here of 140 frames at 7 fps): the
// pieces join into one stream of exactly the frames sent, on the clock, with no frame lost or
// repeated where they meet, and no piece left behind.
TEST_F(VideoRecorder, PiecesJoinIntoOneStream) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  platform::timer::SetStepRate(7);
  const std::string file = (dir_ / "out.mp4").string();
  Options o = Record("out.mp4", 320, 240);
  o.fps = 7;
  o.framesAPiece = 140;
  auto r = host::output::MakeVideoRecorder(o);
  Feed(*r, 300, true);
  r->Finish();
  EXPECT_EQ(Files(), std::vector<std::string>{"out.mp4"});
  EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                  "-of default=nw=1:nk=1 '" + file + "'"),
            "300\n");
  EXPECT_NEAR(Probe(file, "stream=duration", "v:0"), 300 / 7.0, 1e-6);
  EXPECT_NEAR(Probe(file, "format=duration"), 300 / 7.0, 0.05);
  const std::string times = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                                  "-of default=nw=1:nk=1 '" + file + "' | sort -n");
  std::istringstream in(times);
  std::string t;
  int n = 0;
  while (std::getline(in, t)) {
    EXPECT_NEAR(std::atof(t.c_str()), n / 7.0, 1e-6) << "frame " << n;
    ++n;
  }
  EXPECT_EQ(n, 300);
  // Across each join the picture steps on by one frame: the left half's red steps by 3 a frame
  // (the colour conversion shifts all frames alike, by more than a step, so steps are compared).
  const auto red = [&](int k) {
    const std::string raw = Shell("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(k) +
                                  "),scale=320:200:flags=neighbor' -frames:v 1 -f rawvideo -pix_fmt rgb24 pipe:1");
    EXPECT_EQ(raw.size(), 320u * 200 * 3) << k;
    double sum = 0;
    for (int y = 0; y < 200 && raw.size() == 320u * 200 * 3; ++y)
      for (int x = 0; x < 160; ++x) sum += uint8_t(raw[size_t(y * 320 + x) * 3]);
    return sum / (200 * 160);
  };
  for (int k : {139, 140, 141, 279, 280, 299})
    EXPECT_NEAR(red(k) - red(k - 1), 3.0, 1.0) << "frames " << k - 1 << " and " << k;
}

// The frames are spooled as a palette and indices; a frame of more colours than a palette holds
// (here a different one in each of the 320 columns) still comes out as it was sent.
TEST_F(VideoRecorder, AFrameOfManyColoursIsKept) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string file = (dir_ / "out.mkv").string();
  auto r = host::output::MakeVideoRecorder(Record("out.mkv", 1280, 960));
  std::vector<uint8_t> rgb(320 * 200 * 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &rgb[(y * 320 + x) * 3];
      p[0] = uint8_t(x * 255 / 319);
      p[1] = uint8_t(255 - x * 255 / 319);
      p[2] = uint8_t(x < 160 ? 30 : 220);
    }
  for (int k = 0; k < 10; ++k) {
    r->Frame(FrameInfo{uint64_t(k + 1), platform::timer::Seconds(), "Test", 0, 0, 0, 0, 0, rgb.data()});
    platform::timer::Step();
  }
  r->Finish();
  const std::string raw = Shell("ffmpeg -v error -i '" + file +
                                "' -vf 'select=eq(n\\,5),scale=320:200:flags=neighbor' -frames:v 1 -f rawvideo -pix_fmt rgb24 pipe:1");
  ASSERT_EQ(raw.size(), rgb.size());
  double diff = 0;
  for (size_t i = 0; i < raw.size(); ++i) diff += std::abs(int(uint8_t(raw[i])) - int(rgb[i]));
  EXPECT_LT(diff / double(raw.size()), 4.0);
}

// An archive of a run nobody watches takes the machine's pictures as they are (indices and a
// DAC that changes every frame, frames in text mode black) and an RGB frame among them (a piece
// of its own); its pieces, joined while later ones are encoded, decode to exactly those pictures.
TEST_F(VideoRecorder, AnArchiveOfIndexedFramesDecodesToThePicturesExactly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string file = (dir_ / "out.mkv").string();
  Options o = Record("out.mkv");
  o.archive = true;
  o.framesAPiece = 10;
  auto r = host::output::MakeVideoRecorder(o);
  constexpr int Frames = 35;
  std::string want;
  std::vector<uint8_t> indices(320 * 200), dac(768);
  for (int k = 0; k < Frames; ++k) {
    for (size_t p = 0; p < indices.size(); ++p) indices[p] = uint8_t(p % 320 + p / 320 * 3 + size_t(k));
    for (size_t c = 0; c < 768; ++c) dac[c] = uint8_t((c * 7 + size_t(k) * 5) % 64);  // 6-bit
    const bool text = k == 12 || k == 13, rgbOnly = k == 23;  // 23: inside a piece
    std::vector<uint8_t> rgb(320 * 200 * 3, 0);
    if (!text)
      for (size_t p = 0; p < indices.size(); ++p)
        for (size_t i = 0; i < 3; ++i) rgb[p * 3 + i] = host::picture::Widen(dac[indices[p] * 3 + i]);
    want.append(rgb.begin(), rgb.end());
    FrameInfo info{uint64_t(k + 1), platform::timer::Seconds(), "Test", 0, 0, 0, 0, 0, rgb.data()};
    if (!rgbOnly) {
      info.rgb = nullptr;
      info.indexed = true;
      info.picture = info.madePicture = text ? nullptr : indices.data();
      info.dac = info.madeDac = text ? nullptr : dac.data();
    }
    r->Frame(info);
    platform::timer::Step();
  }
  r->Finish();
  EXPECT_EQ(Files(), std::vector<std::string>{"out.mkv"});
  const std::string got = Shell("ffmpeg -v error -i '" + file + "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 pipe:1");
  ASSERT_EQ(got.size(), want.size());
  for (int k = 0; k < Frames; ++k)
    EXPECT_TRUE(got.compare(size_t(k) * 192000, 192000, want, size_t(k) * 192000, 192000) == 0) << "frame " << k;
}

// An archive's join lists the pieces of the run's plan (here from the closing on: 388 frames at
// 70 fps, its last 30 in pieces half as long) and an eighth more before the run ends; a run that goes on longer has its last listed
// piece take every frame from there, so none is lost.
TEST_F(VideoRecorder, AnArchiveLongerThanItsPlanKeepsEveryFrame) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string file = (dir_ / "out.mkv").string();
  Options o = Record("out.mkv");
  o.archive = true;
  // 49 pieces listed, of 2, 5, then 10 frames, 5 from frame 358 on: the last from frame 417 on
  o.framesAPiece = 10;
  o.startScene = "Closing";
  auto r = host::output::MakeVideoRecorder(o);
  constexpr int Frames = 600;
  Feed(*r, Frames, true);
  r->Finish();
  EXPECT_EQ(Files(), std::vector<std::string>{"out.mkv"});
  const std::string got = Shell("ffmpeg -v error -i '" + file + "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 pipe:1");
  ASSERT_EQ(got.size(), size_t(Frames) * 192000);
  for (int k : {0, 416, 417, 418, Frames - 1}) {
    const auto want = Picture(k);
    EXPECT_TRUE(got.compare(size_t(k) * 192000, 192000, reinterpret_cast<const char*>(want.data()), 192000) == 0)
        << "frame " << k;
  }
  EXPECT_NEAR(Probe(file, "format=duration"), Frames / 70.0, 0.05);
}

// The spool's files serve piece after piece: one is written over only once its piece's encoder
// has read it (here the second piece's encoder starts a second late, while later pieces go on),
// and a shorter piece (the last, of 3 frames) leaves nothing of the longer one before it.
TEST_F(VideoRecorder, ASpoolFileIsWrittenOverOnlyOnceItsPieceIsRead) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  FakeFfmpeg("case \"$*\" in *seg1.mkv*) sleep 1;; esac; exec env PATH=/usr/bin:/bin ffmpeg \"$@\"");
  const std::string file = (dir_ / "out.mkv").string();
  Options o = Record("out.mkv");
  o.archive = true;
  o.framesAPiece = 10;  // pieces of 2, 5, then 10 frames
  auto r = host::output::MakeVideoRecorder(o);
  constexpr int Frames = 200;
  Feed(*r, Frames, true);
  r->Finish();
  const std::string got = Shell("ffmpeg -v error -i '" + file + "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 pipe:1");
  ASSERT_EQ(got.size(), size_t(Frames) * 192000);
  for (int k = 0; k < Frames; ++k) {
    const auto want = Picture(k);
    EXPECT_TRUE(got.compare(size_t(k) * 192000, 192000, reinterpret_cast<const char*>(want.data()), 192000) == 0)
        << "frame " << k;
  }
}

// A piece of an archive that fails while the join runs ends the join at once (nothing waits for
// the piece), with the piece's message, and leaves no file behind.
TEST_F(VideoRecorder, AnArchivePieceFailingDuringTheJoinLeavesNoFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  FakeFfmpeg("case \"$*\" in *seg2.mkv*) sleep 1; echo 'piece broke' >&2; exit 1;; esac; exec env PATH=/usr/bin:/bin ffmpeg \"$@\"");
  Options o = Record("out.mkv");
  o.archive = true;
  o.framesAPiece = 10;
  auto r = host::output::MakeVideoRecorder(o);
  Feed(*r, 40, true);
  const std::string error = FinishError(*r);
  EXPECT_NE(error.find("piece broke"), std::string::npos) << error;
  r.reset();
  host::output::ReleaseLocks();
  for (const auto& e : fs::directory_iterator(dir_))  // FIFOs and lists too, not only files
    EXPECT_EQ(e.path().filename(), "bin") << e.path();
}

// A piece whose encoder fails ends the run with that encoder's message, and every piece, spool
// and log is removed.
TEST_F(VideoRecorder, AFailingPieceLeavesNoFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  platform::timer::SetStepRate(7);
  // The second piece's encoder fails; every other pass is the real ffmpeg (a piece that is not
  // whole fails too, so the others must be).
  FakeFfmpeg("case \"$*\" in *seg1.mp4*) echo 'piece broke' >&2; exit 1;; esac; exec env PATH=/usr/bin:/bin ffmpeg \"$@\"");
  Options o = Record("out.mp4", 320, 240);
  o.fps = 7;
  o.framesAPiece = 140;
  auto r = host::output::MakeVideoRecorder(o);
  Feed(*r, 300, false);
  const std::string error = FinishError(*r);
  EXPECT_NE(error.find("piece broke"), std::string::npos) << error;
  r.reset();
  const auto left = Files();
  EXPECT_TRUE(left.empty()) << left.front();
}

// The sound stream runs from clock 0, but the pictures start 2 s later (the menu waited): the first
// batch, handed over in several pieces at once, is placed so that the sound heard with the first
// picture is the sound of that moment (here: loud from 2 s on, silent before).
TEST_F(VideoRecorder, SoundFromBeforeTheFirstPictureIsLeftOut) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string file = (dir_ / "out.mkv").string();
  auto r = host::output::MakeVideoRecorder(Record("out.mkv", 320, 240));
  for (int k = 0; k < 140; ++k) platform::timer::Step();
  uint64_t streamed = 0;  // sound frames handed over, from clock 0
  const auto rgb = Picture(3);
  for (int k = 0; k < 35; ++k) {
    r->Frame(FrameInfo{uint64_t(k + 1), platform::timer::Seconds(), "Test", 0, 0, 0, 0, 0, rgb.data()});
    platform::timer::Step();
    const auto target = uint64_t(std::llround(platform::timer::Seconds() * 44100));
    while (streamed < target) {
      const uint32_t n = uint32_t(std::min<uint64_t>(1024, target - streamed));
      std::vector<int16_t> piece(size_t(n) * 2);
      for (uint32_t i = 0; i < n; ++i)
        piece[i * 2] = piece[i * 2 + 1] = streamed + i >= 88200 ? int16_t(i % 100 < 50 ? 12000 : -12000) : 0;
      r->Audio(piece.data(), n, 44100, 2);
      streamed += n;
    }
  }
  r->Finish();
  const std::string level =
      Shell("ffmpeg -v info -i '" + file + "' -af atrim=0:0.1,volumedetect -f null - 2>&1 | grep mean_volume");
  const size_t at = level.find("mean_volume:");
  ASSERT_NE(at, std::string::npos) << level;
  EXPECT_GT(std::atof(level.c_str() + at + 12), -12.0) << level;
  EXPECT_NEAR(Probe(file, "format=duration"), 0.5, 0.05);
}

// Sound that runs on past the last picture is cut at the picture's length.
TEST_F(VideoRecorder, SoundLongerThanThePicturesIsCut) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string file = (dir_ / "out.mp4").string();
  auto r = host::output::MakeVideoRecorder(Record("out.mp4", 320, 240));
  Feed(*r, 35, true);
  std::vector<int16_t> tail(44100 * 2, 9000);
  r->Audio(tail.data(), 44100, 44100, 2);  // a second more
  r->Finish();
  EXPECT_NEAR(Probe(file, "stream=duration", "a:0"), 0.5, 0.05);
  EXPECT_NEAR(Probe(file, "format=duration"), 0.5, 0.05);
}

// A real-time (window) run: a late frame repeats the one before so the picture stays on the
// clock, an early one is left out, and the sound pads to the picture's length.
TEST_F(VideoRecorder, RealTimeFramesKeepToTheClock) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const std::string file = (dir_ / "out.mkv").string();
  Options o = Record("out.mkv", 320, 240);
  o.realTime = true;
  auto r = host::output::MakeVideoRecorder(o);
  const auto rgb = Picture(1);
  for (double t : {0.0, 1 / 70.0, 1.2 / 70.0, 10 / 70.0, 34 / 70.0}) {  // 35 slots, one early frame
    FrameInfo info{1, 100 + t, "Test", 0, 0, 0, 0, 0, rgb.data()};
    r->Frame(info);
  }
  r->Finish();
  EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                "-of default=nw=1:nk=1 '" + file + "'"),
            "35\n");
  EXPECT_NEAR(Probe(file, "format=duration"), 0.5, 0.05);
  EXPECT_EQ(Probe(file, "stream=channels", "a:0"), 2);  // a silent track all the same
}

}  // namespace
