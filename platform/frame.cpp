// The frame end: present video memory and the DAC, feed the recorders, pace or step the clock.
#include "platform/frame.h"

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/music.h"
#include "platform/progress.h"
#include "platform/recorder.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "platform/window.h"

namespace platform::frame {
namespace {

struct State {
  Options options;
  bool started = false;
  const char* scene = "";
  uint64_t frames = 0;
  std::vector<std::unique_ptr<Recorder>> recorders;
  bool framed = false;   // a recorder takes the frames (not only the sound)
  bool pictured = false;  // one of them takes the picture as RGB (PNG frames, the video)
  std::vector<uint8_t> rgb = std::vector<uint8_t>(320 * 200 * 3);
  std::chrono::steady_clock::time_point nextFrame;
  uint8_t order = 0, row = 0;  // the music position last heard, for the log
  uint32_t screenCrc = 0, dacCrc = 0;  // of the frame last recorded
};

State& Front() {
  static State s;
  return s;
}

uint32_t Crc(const uint8_t* p, size_t n) { return uint32_t(crc32(crc32(0, nullptr, 0), p, uInt(n))); }

void Pace(State& s) {
  if (s.options.fps == 0) return;
  using namespace std::chrono;
  const auto period = nanoseconds(1000000000ll / s.options.fps);
  const auto now = steady_clock::now();
  if (s.nextFrame < now - period * 4) s.nextFrame = now;  // fell behind: do not rush to catch up
  s.nextFrame += period;
  if (s.nextFrame > now) std::this_thread::sleep_for(s.nextFrame - now);
}

void PumpWindow() { window::Pump(); }

// Hands the frame now in video memory and the DAC to the recorders.
void Record(State& s, uint32_t screenCrc, uint32_t dacCrc) {
  if (s.pictured) RenderRgb(s.rgb.data());
  const FrameInfo info{s.frames, timer::Seconds(), s.scene, s.order, s.row, timer::Ticks(),
                       screenCrc, dacCrc, s.pictured ? s.rgb.data() : nullptr};
  for (auto& r : s.recorders) r->Frame(info);
  s.screenCrc = screenCrc;
  s.dacCrc = dacCrc;
}

}  // namespace

void Start(const Options& options) {
  State& s = Front();
  s.options = options;
  s.frames = 0;
  s.order = s.row = 0;
  s.screenCrc = s.dacCrc = 0;
  s.recorders.clear();
  s.pictured = !options.framesDir.empty() || !options.recordFile.empty();
  s.framed = s.pictured || !options.frameLog.empty();
  // A headless recording shows its progress when standard error is a terminal (or when asked).
  s.options.progress = options.progress ||
                       (options.headless && !options.recordFile.empty() && isatty(STDERR_FILENO));
  try {  // the recorders first: one that cannot start leaves no window behind
    if (!options.framesDir.empty())
      s.recorders.push_back(MakePngRecorder(options.framesDir, options.framesEvery));
    if (!options.frameLog.empty()) s.recorders.push_back(MakeFrameLog(options.frameLog));
    if (!options.wavFile.empty()) s.recorders.push_back(MakeWavRecorder(options.wavFile));
    if (!options.recordFile.empty()) s.recorders.push_back(MakeVideoRecorder(options));
    if (!options.headless && !window::Open(options.fullscreen))
      throw std::runtime_error("cannot open a window");
  } catch (...) {
    s.recorders.clear();
    throw;
  }
  if (options.headless) {
    timer::SetStepRate(options.fps == 0 ? 70 : options.fps);
    timer::UseFixedClock();
  } else {
    keyboard::SetWindowSource(true);
    keyboard::SetEventPump(&PumpWindow);
    timer::UseRealClock();
  }
  s.nextFrame = std::chrono::steady_clock::now();
  s.started = true;
}

void Stop() {
  State& s = Front();
  if (!s.started) return;
  s.started = false;
  progress::Done();
  if (s.options.progress && !s.options.recordFile.empty())
    std::fprintf(stderr, "demo: finishing %s\n", s.options.recordFile.c_str());
  std::string error;
  for (auto& r : s.recorders) {
    try {
      r->Finish();
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
    }
  }
  s.recorders.clear();
  keyboard::SetEventPump(nullptr);
  keyboard::SetWindowSource(false);
  window::Close();
  if (!error.empty()) throw std::runtime_error(error);
}

const Options& Current() { return Front().options; }

void SetScene(const char* name) { Front().scene = name; }
const char* Scene() { return Front().scene; }
uint64_t FrameCount() { return Front().frames; }

void RenderRgb(uint8_t* rgb) {
  const uint8_t* mem = vga::Memory();
  const auto& dac = vga::DacEntries();
  if (vga::Mode() != vga::GraphMode) {
    std::fill(rgb, rgb + 320 * 200 * 3, uint8_t(0));
    return;
  }
  uint8_t wide[768];  // 6-bit DAC values widened to 8 bits
  for (int i = 0; i < 768; ++i) wide[i] = uint8_t((dac[i] * 255 + 31) / 63);
  for (int p = 0; p < 64000; ++p) {
    const uint8_t* c = &wide[mem[p] * 3];
    rgb[p * 3] = c[0];
    rgb[p * 3 + 1] = c[1];
    rgb[p * 3 + 2] = c[2];
  }
}

namespace {
void (*FrameObserver)(const char*) = nullptr;
}  // namespace

void SetFrameObserver(void (*observer)(const char* scene)) { FrameObserver = observer; }

void FrameDone() {
  State& s = Front();
  if (FrameObserver) FrameObserver(s.scene);
  keyboard::CheckQuit();
  ++s.frames;
  if (music::Heard()) {
    s.order = music::Order();
    s.row = music::Row();
  } else {
    music::StoppedAt(s.order, s.row);  // the closing picture stands where the music stopped
  }
  if (s.framed)
    Record(s, Crc(vga::Memory(), 64000), Crc(vga::DacEntries().data(), 768));
  if (s.options.progress) progress::Update(s.frames, s.order, s.row, music::Heard());
  if (window::IsOpen()) {
    window::Present();
    window::Pump();
  }
  if (timer::FixedClock()) timer::Step();
  else Pace(s);
  music::Pump();
  keyboard::CheckQuit();
}

void PresentLast() {
  State& s = Front();
  if (!s.started || vga::Mode() != vga::GraphMode) return;
  if (window::IsOpen()) window::Present();
  if (!s.framed) return;
  const uint32_t screen = Crc(vga::Memory(), 64000), dac = Crc(vga::DacEntries().data(), 768);
  if (s.frames > 0 && screen == s.screenCrc && dac == s.dacCrc) return;  // already shown
  ++s.frames;
  Record(s, screen, dac);
}

void AudioOut(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels) {
  for (auto& r : Front().recorders) r->Audio(samples, frames, rate, channels);
}

}  // namespace platform::frame
