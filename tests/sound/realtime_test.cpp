// A real-time run on SDL's dummy audio device, and on none. Prints how far the reported position
// lags the sound handed to the device; it asserts only that the music moves, never a time.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/music/music.h"
#include "platform/frame.h"
#include "sound/music_control.h"
#include "sound_fixture.h"

namespace soundtest {
namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class RealTimeTest : public SoundTest {};

// The rows the music reports for `seconds`, pumped as the frame end would, 70 times a second:
// each row with the wall time it was first reported.
std::vector<std::pair<int, double>> RowChanges(double seconds) {
  std::vector<std::pair<int, double>> changes;
  int last = CurrentRow();
  const double end = Now() + seconds;
  double nextPump = 0;
  while (Now() < end) {
    const int row = CurrentRow();
    if (row != last) changes.emplace_back(row, Now());
    last = row;
    if (Now() > nextPump) {  // as the frame end would, 70 times a second
      host::music::Pump();
      nextPump = Now() + 1.0 / 70;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return changes;
}

TEST_F(RealTimeTest, ThePositionIsThatOfTheSoundHeard) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::timer::UseRealClock();
  WriteDrivers();
  WriteFile("dj2.gdm", MakeGdm(1, PanMap(2)));  // speed 6, 125 BPM: one row = 0.12 s
  platform::keyboard::TypeAhead("5");
  SoundSetup();
  ASSERT_TRUE(host::music::OutputOpen());
  LoadMusic("dj2.gdm");
  const double rowSeconds = 0.12;
  const auto changes = RowChanges(2.6);
  const double first = host::music::FirstHeardAt();
  StopMusic();
  SoundDone();
  platform::timer::UseFixedClock();
  unsetenv("SDL_AUDIODRIVER");

  ASSERT_GE(changes.size(), 5u);
  ASSERT_GT(first, 0);
  // Lag against the nominal speed, and the speed the device really played at (a straight line
  // through the reported changes).
  double sx = 0, sy = 0, sxx = 0, sxy = 0, maxLag = -1e9, minLag = 1e9;
  for (const auto& [row, at] : changes) {
    const double lag = at - (first + row * rowSeconds);
    maxLag = std::max(maxLag, lag);
    minLag = std::min(minLag, lag);
    sx += row, sy += at - first, sxx += double(row) * row, sxy += row * (at - first);
  }
  const double n = double(changes.size());
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / n;
  double fitMax = 0;
  for (const auto& [row, at] : changes)
    fitMax = std::max(fitMax, std::abs(at - first - (intercept + slope * row)));
  std::printf(
      "dummy device: buffer %u frames (%.1f ms); %zu row changes\n"
      "lag of the reported row behind the sound, nominal speed: %.1f .. %.1f ms\n"
      "device speed %.4f of nominal; against it the lag is %.1f ms, scatter at most %.1f ms\n",
      host::music::DeviceFrames(), host::music::DeviceFrames() * 1000.0 / 44100,
      changes.size(), minLag * 1000, maxLag * 1000, rowSeconds / slope, intercept * 1000,
      fitMax * 1000);
  for (size_t i = 1; i < changes.size(); ++i)
    EXPECT_EQ(changes[i].first, (changes[i - 1].first + 1) % 64);  // row by row, none skipped
}

// No sound device (SDL has no such driver): the card's set-up succeeds all the same, one line of
// the port says that the show plays on, silent, and the music moves on, row by row.
TEST_F(RealTimeTest, WithNoAudioDeviceTheMusicPlaysOnSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  platform::timer::UseRealClock();
  WriteDrivers();
  WriteFile("dj2.gdm", MakeGdm(1, PanMap(2)));
  platform::keyboard::TypeAhead("5");
  testing::internal::CaptureStderr();
  const int code = ExitCode([] { SoundSetup(); });
  const std::string err = testing::internal::GetCapturedStderr();
  const bool open = host::music::OutputOpen();
  std::vector<std::pair<int, double>> changes;
  if (open) {
    LoadMusic("dj2.gdm");
    changes = RowChanges(1.5);
    StopMusic();
    SoundDone();
  }
  platform::timer::UseFixedClock();
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(code, -1) << platform::console::TakeTranscript();  // no end
  ASSERT_TRUE(open);
  EXPECT_EQ(err.rfind("q71: no sound device (", 0), 0u) << err;
  EXPECT_NE(err.find("): the show plays on, silent\n"), std::string::npos) << err;
  ASSERT_GE(changes.size(), 5u);
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i].first, (changes[i - 1].first + 1) % 64);
}

}  // namespace
}  // namespace soundtest
