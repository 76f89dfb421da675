// The sound steps of the timeline with the data pack's own song, headless: the song from the
// switch to mode 13h to the closing picture, then the silent 257-tick wait.
#include <unistd.h>

#include <cmath>

#include "host/run/run.h"
#include "platform/frame.h"
#include "platform/music.h"
#include "sound/music_control.h"
#include "sound_fixture.h"
#include "tests/support/paths.h"

namespace soundtest {
namespace {

class SongTest : public SoundTest {};

// The fixture's directory holds drivers but no module, so LoadMusic must fail after a good setup.
TEST_F(SongTest, AModuleErrorInGraphicsModeKeepsTheMode) {
  WriteDrivers();
  platform::keyboard::TypeAhead("5");
  SoundSetup();
  platform::vga::SetMode(platform::vga::GraphMode);
  EXPECT_EQ(ExitCode([] { LoadMusic("dj2.gdm"); }), 0);
  EXPECT_EQ(platform::vga::Mode(), platform::vga::GraphMode);
  // A search rather than a full comparison, because the setup texts come first in the transcript.
  EXPECT_NE(platform::console::TakeTranscript().find("\nModule does not exist\n"),
            std::string::npos);
}

TEST_F(SongTest, TheGeneratedSongCarriesTheTimeline) {
  const std::string data = std::string(DEMO_BINARY_DIR) + "/data";
  if (!std::filesystem::exists(data + "/dj2.gdm")) GTEST_SKIP() << "no data pack in " << data;
  // Replaces the fixture's directory, so both the drivers and the song come from the data pack;
  // only the WAV still goes to dir_.
  platform::files::SetDataDir(data);
  const auto wav = dir_ / "song.wav";
  host::run::Options o;
  o.headless = true;
  o.wavFile = wav.string();
  host::run::Start(o);
  platform::keyboard::TypeAhead("5");
  SoundSetup();
  platform::vga::SetMode(platform::vga::GraphMode);
  LoadMusic("dj2.gdm");
  EXPECT_GT(ChannelCount, 0);
  uint8_t order = 0, row = 0;
  int orderSteps = 0;
  // The 600-second limit ends the loop if the song stops advancing.
  while (CurrentOrder(255) <= 38 && platform::timer::Seconds() < 600) {
    const uint8_t o2 = CurrentOrder(255), r2 = CurrentRow();
    // Looking once per frame, the order may stay or rise by one, and within an order the row may
    // not fall.
    ASSERT_TRUE(o2 == order || o2 == order + 1) << int(order) << " -> " << int(o2);
    if (o2 == order) {
      ASSERT_GE(r2, row) << "order " << int(o2);
    }
    orderSteps += o2 != order;
    order = o2, row = r2;
    platform::frame::FrameDone();
  }
  const double closing = platform::timer::Seconds();
  EXPECT_EQ(CurrentOrder(255), 39);
  // The step from 38 to 39 ends the loop before it is counted, so 38 steps remain of 39.
  EXPECT_EQ(orderSteps, 38);
  // Ticks restart at zero, so the wait below ends when the count reaches 257.
  platform::timer::SetTicks(0);
  StopMusic();
  platform::timer::SetDivisor(25700);
  while (platform::timer::Ticks() <= 256) platform::frame::FrameDone();
  const double end = platform::timer::Seconds();
  SoundDone();
  // The WAV is read back only after the run has stopped.
  host::run::Stop();

  std::ifstream in(wav, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(b.size(), 44u);
  // A 44-byte header precedes the samples; a frame is two 16-bit channels, 4 bytes.
  const size_t frames = (b.size() - 44) / 4;
  const auto* s = reinterpret_cast<const int16_t*>(&b[44]);
  EXPECT_NEAR(double(frames) / 44100, end, 0.02);
  const size_t stop = size_t(closing * 44100);
  double song = 0, peak = 0;
  for (size_t i = 0; i < stop * 2; ++i) {
    song += double(s[i]) * s[i];
    peak = std::max(peak, std::abs(double(s[i])));
  }
  bool silent = true;
  const size_t ramp = 44100 * 5 / 1000;  // the stop fades out over 5 ms
  // 44100 * 5 / 1000 gives 220 frames of fade. One more frame is skipped because stop was rounded
  // down, and from there every sample must be exactly zero.
  for (size_t i = (stop + 1 + ramp) * 2; i < frames * 2; ++i) silent = silent && s[i] == 0;
  std::printf("song %.1f s to the closing picture (order 39), wait %.2f s; RMS %.0f, peak %.0f\n",
              closing, end - closing, std::sqrt(song / double(stop * 2)), peak);
  // Taken over both channels up to the stop, this shows that the song was audible, not merely that
  // time passed.
  EXPECT_GT(std::sqrt(song / double(stop * 2)), 500.0);
  EXPECT_TRUE(silent);
}

}  // namespace
}  // namespace soundtest
