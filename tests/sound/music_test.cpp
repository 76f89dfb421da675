// Music loading, the channel count, and playback in step with the fixed-step clock.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "host/music/music.h"
#include "host/run/run.h"
#include "platform/frame.h"
#include "sound/music_control.h"
#include "sound_fixture.h"

namespace soundtest {
namespace {

class MusicTest : public SoundTest {
 protected:
  void LoadCard(char key) {
    WriteDrivers();
    platform::keyboard::TypeAhead(std::string(1, key));
    SoundSetup();
    platform::console::TakeTranscript();
  }
  std::string LastLine() {
    std::string text = platform::console::TakeTranscript();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }
};

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;
};

Wav ReadWav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
  Wav w;
  if (b.size() < 44) return w;
  w.channels = uint16_t(uint8_t(b[22]) | uint8_t(b[23]) << 8);
  std::memcpy(&w.rate, &b[24], 4);
  w.samples.resize((b.size() - 44) / 2);
  std::memcpy(w.samples.data(), &b[44], w.samples.size() * 2);
  return w;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

TEST_F(MusicTest, AMissingModuleEndsWithItsMessage) {
  LoadCard('5');
  EXPECT_EQ(ExitCode([] { LoadMusic("dj2.gdm"); }), 0);
  EXPECT_EQ(LastLine(), "Module does not exist");
  EXPECT_EQ(CurrentOrder(255), 0);
}

// A file with the GDM identification that the player cannot read is corrupt; one without it is
// no module at all; one larger than the kit can hold is refused before it is read.
TEST_F(MusicTest, BadModulesEndWithTheirMessage) {
  std::vector<uint8_t> gdm = MakeGdm(2, PanMap(2));
  std::vector<uint8_t> noChannels = gdm;
  std::fill(noChannels.begin() + 81, noChannels.begin() + 113, 0xFF);
  std::vector<uint8_t> noId = gdm;
  noId[3] = 0;
  constexpr uintmax_t KitBytes = 32u << 20;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uintmax_t size;  // a sparse file of that size; 0: the bytes as they are
    const char* message;
  } cases[] = {
      {"empty", {}, 0, "Bad file format ID string"},
      {"text", std::vector<uint8_t>(2000, 'x'), 0, "Bad file format ID string"},
      {"no identification", noId, 0, "Bad file format ID string"},
      {"truncated header", std::vector<uint8_t>(gdm.begin(), gdm.begin() + 100), 0, "Module is corrupt"},
      {"no channels", noChannels, 0, "Module is corrupt"},
      {"one byte more than the kit holds", gdm, KitBytes + 1, "Insufficient memory to load module"},
  };
  LoadCard('5');
  for (const auto& c : cases) {
    WriteFile("dj2.gdm", c.bytes);
    if (c.size) std::filesystem::resize_file(dir_ / "dj2.gdm", c.size);
    EXPECT_EQ(ExitCode([] { LoadMusic("dj2.gdm"); }), 0) << c.what;
    EXPECT_EQ(LastLine(), c.message) << c.what;
    EXPECT_TRUE(DriverLoaded());
  }
  WriteFile("dj2.gdm", gdm);
  std::filesystem::resize_file(dir_ / "dj2.gdm", KitBytes);  // the largest module the kit takes (zeros after the song)
  LoadMusic("dj2.gdm");
  EXPECT_EQ(ChannelCount, 2);
  platform::RunExitProcs();  // the release still runs after a module error
  EXPECT_FALSE(DriverLoaded());
}

TEST_F(MusicTest, TheChannelCountComesFromTheChannelTable) {
  std::array<uint8_t, 157> header{};
  std::fill(header.begin() + 81, header.begin() + 113, 0xFF);
  EXPECT_EQ(CountChannels(header), 0);
  for (int i : {0, 3, 4, 10, 17, 20, 29, 31}) header[81 + i] = uint8_t(i);
  EXPECT_EQ(CountChannels(header), 8);
  header[80] = 0, header[113] = 0;  // the bytes around the table do not count
  EXPECT_EQ(CountChannels(header), 8);
}

TEST_F(MusicTest, AGdmModuleGivesItsOwnHeader) {
  std::array<uint8_t, 32> map;
  map.fill(0xFF);
  for (int i : {0, 3, 4, 10, 17, 20, 29, 31}) map[i] = 7;  // 8 entries anywhere among the 32
  const std::vector<uint8_t> gdm = MakeGdm(2, map);
  WriteFile("DJ2.GDM", gdm);
  LoadCard('5');
  LoadMusic("dj2.gdm");
  EXPECT_EQ(ChannelCount, 8);
  EXPECT_EQ(CurrentOrder(255), 0);
  EXPECT_EQ(CurrentRow(), 0);
  StopMusic();
  SoundDone();
  EXPECT_FALSE(DriverLoaded());
}

TEST_F(MusicTest, OtherFormatsGetATableFromTheirChannels) {
  const std::vector<uint8_t> mod = MakeMod();
  std::array<uint8_t, 157> header{};
  ASSERT_EQ(platform::music::Load(mod.data(), mod.size(), header), 0);
  EXPECT_EQ(CountChannels(header), 4);
  for (int i = 4; i < 32; ++i) EXPECT_EQ(header[81 + i], 0xFF) << i;
  platform::music::Unload();
}

// Plays a speed-1 song (one row = 20 ms, one order = 1.28 s) frame by frame at 70 frames/s.
class PlaybackTest : public MusicTest {
 protected:
  void Start(const std::string& wav) {
    host::run::Options o;
    o.headless = true;
    o.wavFile = wav;
    host::run::Start(o);
  }

  // A song played for six seconds of frames: stopped and started again at frame `restartAt`, the
  // clock stepped once more before the frame ends in `extraSteps`, rendered ahead on a thread or
  // at each frame end; `read` is called after every frame end.
  template <class F>
  void PlaySong(const std::string& wav, bool ahead, int restartAt,
                const std::vector<int>& extraSteps, F read) {
    host::music::AllowRenderingAhead(ahead);
    platform::timer::Reset();
    WriteFile("dj2.gdm", MakeGdm(3, PanMap(2), 1));
    Start(wav);
    LoadCard('5');
    LoadMusic("dj2.gdm");
    for (int frame = 0; frame < 70 * 6; ++frame) {  // the new start ends before 6 s
      if (frame == restartAt) {
        platform::music::Stop();
        platform::music::Play();
      }
      if (std::count(extraSteps.begin(), extraSteps.end(), frame)) platform::timer::Step();
      platform::frame::FrameDone();
      read();
    }
    StopMusic();
    SoundDone();
    host::run::Stop();
    host::music::AllowRenderingAhead(true);
  }
};

TEST_F(PlaybackTest, ThePositionFollowsTheClockExactlyAndEndsAt255) {
  WriteFile("dj2.gdm", MakeGdm(3, PanMap(2), 1));
  Start("");
  LoadCard('5');
  LoadMusic("dj2.gdm");
  int checked = 0;
  for (int frame = 0; frame < 70 * 5; ++frame) {
    const double t = frame / 70.0;
    const double rows = t / 0.02;
    const double frac = rows - std::floor(rows);
    if (t < 3.84 - 0.01 && frac > 0.2 && frac < 0.8) {  // clear of a row change
      const int row = int(rows);
      EXPECT_EQ(CurrentOrder(255), row / 64) << "t " << t;
      EXPECT_EQ(CurrentRow(), row % 64) << "t " << t;
      ++checked;
    }
    if (t > 3.84 + 0.05) {
      EXPECT_EQ(CurrentOrder(255), 255) << "t " << t;
    }
    platform::frame::FrameDone();
  }
  EXPECT_GT(checked, 100);
  StopMusic();
  SoundDone();
  host::run::Stop();
}

TEST_F(PlaybackTest, TheWavHoldsTheSongThenARampThenSilenceAfterStop) {
  const auto wav = dir_ / "out.wav";
  WriteFile("dj2.gdm", MakeGdm(3, PanMap(2), 1));
  Start(wav.string());
  LoadCard('5');
  LoadMusic("dj2.gdm");
  for (int frame = 0; frame < 70; ++frame) platform::frame::FrameDone();
  StopMusic();
  for (int frame = 0; frame < 35; ++frame) platform::frame::FrameDone();
  SoundDone();
  host::run::Stop();
  const Wav w = ReadWav(wav);
  ASSERT_EQ(w.rate, 44100u);
  ASSERT_EQ(w.channels, 2);
  EXPECT_EQ(w.samples.size(), size_t(105 * 630 * 2));  // 1.5 s of the clock
  const size_t stop = 44100 * 2, ramp = 220 * 2;      // 5 ms of stereo frames
  EXPECT_GT(Rms(w.samples, 0, stop), 1000.0);
  // The sound goes on at first and falls to nothing in a straight line: no sample of the ramp
  // stands above the song's peak scaled by how far the ramp has come, and no step between two
  // samples there is larger than the largest one of the song.
  int peak = 0, step = 0, rampStep = 0;
  for (size_t i = 2; i < stop; ++i) {
    peak = std::max(peak, std::abs(int(w.samples[i])));
    step = std::max(step, std::abs(w.samples[i] - w.samples[i - 2]));
  }
  EXPECT_GT(Rms(w.samples, stop, stop + 40), 0.0);
  for (size_t i = stop; i < stop + ramp; ++i) {
    const double left = 1.0 - double((i - stop) / 2) / 220.0;
    EXPECT_LE(std::abs(int(w.samples[i])), peak * left + 1) << "sample " << i - stop;
    rampStep = std::max(rampStep, std::abs(w.samples[i] - w.samples[i - 2]));
  }
  EXPECT_LE(rampStep, step);
  EXPECT_LE(std::abs(int(w.samples[stop + ramp - 2])), peak / 100 + 1);
  EXPECT_EQ(Rms(w.samples, stop + ramp, w.samples.size()), 0.0);
}

TEST_F(PlaybackTest, AnEightBitMonoCardSoundsLikeOne) {
  const auto wav = dir_ / "sb1.wav";
  WriteFile("dj2.gdm", MakeGdm(1, PanMap(2), 1));
  Start(wav.string());
  LoadCard('2');  // Sound Blaster 1.0: 22050 Hz, 8 bits, mono
  LoadMusic("dj2.gdm");
  for (int frame = 0; frame < 35; ++frame) platform::frame::FrameDone();
  StopMusic();
  SoundDone();
  host::run::Stop();
  const Wav w = ReadWav(wav);
  EXPECT_EQ(w.rate, 22050u);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.samples.size(), 35u * 315);
  EXPECT_GT(Rms(w.samples, 0, w.samples.size()), 1000.0);
  for (int16_t s : w.samples) ASSERT_EQ(s & 0xFF, 0) << s;
}

TEST_F(PlaybackTest, EveryRunSoundsTheSame) {
  std::vector<int16_t> runs[2];
  for (auto& samples : runs) {
    const auto wav = dir_ / "run.wav";
    platform::timer::Reset();
    WriteFile("dj2.gdm", MakeGdm(2, PanMap(2), 1));
    Start(wav.string());
    LoadCard('1');
    LoadMusic("dj2.gdm");
    for (int frame = 0; frame < 50; ++frame) platform::frame::FrameDone();
    StopMusic();
    SoundDone();
    host::run::Stop();
    samples = ReadWav(wav).samples;
  }
  ASSERT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
}

// A headless run that nobody hears has its song rendered ahead on another thread; one that
// renders it at each frame end (with a WAV) reads the same positions, frame by frame: while
// the clock steps once a frame, after it moves twice between frame ends (the song then goes on
// as a frame end renders it), after the song ends, and across a stop and a new start.
TEST_F(PlaybackTest, TheSongRenderedAheadReadsAsTheOneRenderedAtEachFrameEnd) {
  struct Reading {
    int order, row;
    bool heard;
    bool operator==(const Reading&) const = default;
  };
  for (const bool irregular : {false, true}) {
    std::vector<int> extra;
    for (int frame = 49; irregular && frame < 70 * 6; frame += 50) extra.push_back(frame);
    std::vector<Reading> runs[2];
    for (int run = 0; run < 2; ++run) {
      const std::string wav = run == 0 ? "" : (dir_ / "heard.wav").string();
      PlaySong(wav, run == 0, 120, extra, [&] {
        uint8_t order = 0, row = 0;
        if (platform::music::Heard()) {
          order = platform::music::Order();
          row = platform::music::Row();
        } else {
          platform::music::StoppedAt(order, row);
        }
        runs[run].push_back({order, row, platform::music::Heard()});
      });
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
      ASSERT_EQ(runs[0][i], runs[1][i]) << "frame " << i << (irregular ? ", irregular clock" : "");
    EXPECT_EQ(runs[0].back().order, 255);
  }
}

// With a WAV the song is rendered ahead too: the WAV is the one the frame ends render, to the
// sample, and the positions are the same, across a stop and a new start and a clock that moves
// twice between frame ends.
TEST_F(PlaybackTest, TheWavOfASongRenderedAheadIsTheOneRenderedAtEachFrameEnd) {
  std::vector<int16_t> wavs[2];
  std::vector<int> positions[2];
  for (int run = 0; run < 2; ++run) {
    const auto wav = dir_ / "ahead.wav";
    PlaySong(wav.string(), run == 0, 100, {250}, [&] {
      positions[run].push_back(platform::music::Order() * 64 + platform::music::Row());
    });
    wavs[run] = ReadWav(wav).samples;
  }
  EXPECT_EQ(positions[0], positions[1]);
  ASSERT_GT(wavs[0].size(), 44100u * 2 * 5);
  EXPECT_TRUE(wavs[0] == wavs[1]) << wavs[0].size() << " and " << wavs[1].size() << " samples";
}

}  // namespace
}  // namespace soundtest
