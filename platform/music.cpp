// The music backend: libopenmpt renders the module; the audio device plays it in a window run,
// the frame end renders it in step with the fixed-step clock in a headless run.
#include "platform/music.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <streambuf>
#include <vector>

#include "platform/audio_device.h"
#include "platform/frame.h"
#include "platform/timer.h"

namespace platform::music {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t Chunk = 64;               // frames per render step; positions are kept per step
constexpr uint32_t PumpPiece = 4096;         // headless: frames rendered per piece
constexpr size_t HeaderSize = 157;
constexpr size_t ChannelTable = 81;          // offsets 81..112: bytes 82..113 counted from 1
constexpr uint8_t UnusedChannel = 0xFF;
constexpr uint8_t EndedOrder = 255;
constexpr uint32_t StopRampMs = 5;           // the sound fades out over this when stopped

// Where the song was from a frame of the output stream on.
struct Mark {
  uint64_t frame;
  uint8_t order, row;
};

struct State {
  bool open = false;
  bool realTime = false;
  Format format;
  bool device = false;
  uint32_t deviceFrames = 0;
  uint32_t askedFrames = 0;  // the device buffer asked for

  // The song. While the device runs, only the audio callback touches these; the demo changes
  // them under the device's lock.
  std::unique_ptr<openmpt::module> module;
  bool playing = false;
  bool songOver = false;  // played through: positions read 255 (the tail of the notes still sounds)
  bool ended = false;     // nothing more to render
  double duration = 0;    // seconds, once through
  uint8_t lastRow = 0;
  uint64_t streamFrames = 0;  // frames rendered into the output stream since it opened
  std::vector<int16_t> scratch;
  std::vector<int16_t> tail;  // the stopped song's last moment, fading to silence
  size_t tailAt = 0;          // samples of `tail` already in the output stream
  bool draft = false;  // headless, nobody listening: the cheapest mixing (positions unchanged)

  // Shared between the audio callback and the demo, under `lock`.
  std::mutex lock;
  bool hasMusic = false;
  std::deque<Mark> marks;
  uint8_t stoppedOrder = 0, stoppedRow = 0;  // the position heard when playback stopped
  uint64_t delivered = 0;       // headless: frames rendered
  uint64_t liveFrom = 0;        // the stream frame the audio device started at
  bool held = false;            // paused: the device stands, the heard position too
  std::vector<int16_t> played;  // what the device played, for the recorders (drained by Pump)
  double firstHeardAt = -1;
  bool waitFirstHeard = false;
};

State& Music() {
  static State s;
  return s;
}

// Swallows the library's log.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

std::ostream& NullLog() {
  static NullBuffer buffer;
  static std::ostream log(&buffer);
  return log;
}

int16_t To8Bit(int16_t s) {  // an 8-bit card: the nearest of 256 levels
  int v = (int(s) + 128) & ~0xFF;
  return int16_t(std::clamp(v, -32768, 32512));
}

// Headless with no recorder of the sound: nearest-sample mixing and no volume ramps, about three
// times cheaper. Only the samples change; the song positions and its length do not.
void SetDraft(State& s, bool draft) {
  if (!s.module || s.draft == draft) return;
  s.draft = draft;
  try {
    s.module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, draft ? 1 : 0);
    s.module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, draft ? 0 : -1);
  } catch (const std::exception&) {
  }
}

bool SoundRecorded() {
  const frame::Options& o = frame::Current();
  return !o.wavFile.empty() || !o.recordFile.empty();
}

// Renders `frames` frames of the output stream: the song while it plays, silence otherwise.
void Render(State& s, int16_t* out, uint32_t frames, std::vector<Mark>& marks) {
  const uint8_t ch = s.format.channels;
  std::fill(out, out + size_t(frames) * ch, int16_t(0));
  if (!s.playing && s.tailAt < s.tail.size()) {
    const size_t n = std::min(s.tail.size() - s.tailAt, size_t(frames) * ch);
    std::copy_n(s.tail.begin() + ptrdiff_t(s.tailAt), n, out);
    s.tailAt += n;
  }
  for (uint32_t at = 0; at < frames && s.playing && !s.ended && s.module; at += Chunk) {
    const uint32_t n = std::min(Chunk, frames - at);
    int16_t* p = out + size_t(at) * ch;
    size_t got = 0;
    try {
      got = ch == 1 ? s.module->read(int32_t(s.format.rate), n, p)
                    : s.module->read_interleaved_stereo(int32_t(s.format.rate), n, p);
    } catch (const std::exception&) {
      got = 0;
    }
    if (!s.songOver && (got < n || s.module->get_position_seconds() >= s.duration)) {
      // the player wraps to the start while it renders the tail: the song is over here
      s.songOver = true;
      marks.push_back({s.streamFrames + at + (got < n ? got : 0), EndedOrder, s.lastRow});
    }
    if (got < n) {
      s.ended = true;
      break;
    }
    if (s.songOver) continue;
    const int32_t order = s.module->get_current_order();
    const int32_t row = s.module->get_current_row();
    s.lastRow = uint8_t(std::clamp(row, 0, 63));
    marks.push_back({s.streamFrames + at, uint8_t(std::clamp(order, 0, 254)), s.lastRow});
  }
  if (s.format.bits == 8)
    for (size_t i = 0; i < size_t(frames) * ch; ++i) out[i] = To8Bit(out[i]);
  s.streamFrames += frames;
}

// The song goes on for a few milliseconds past a stop, its level falling in a straight line to
// nothing, so the sound does not end in a click (device locked or not running).
void RenderStopRamp(State& s) {
  if (!s.playing) return;  // stopped already: a ramp may still be sounding
  s.tail.clear();
  s.tailAt = 0;
  if (s.ended || !s.module) return;
  const uint8_t ch = s.format.channels;
  const uint32_t n = std::max(1u, s.format.rate * StopRampMs / 1000);
  s.tail.assign(size_t(n) * ch, 0);
  size_t got = 0;
  try {
    got = ch == 1 ? s.module->read(int32_t(s.format.rate), n, s.tail.data())
                  : s.module->read_interleaved_stereo(int32_t(s.format.rate), n, s.tail.data());
  } catch (const std::exception&) {
    got = 0;
  }
  for (size_t i = 0; i < size_t(n); ++i) {
    const float gain = i < got ? float(n - 1 - i) / float(n) : 0.0f;
    for (size_t c = 0; c < ch; ++c) {
      int16_t& v = s.tail[i * ch + c];
      v = int16_t(std::lrintf(float(v) * gain));
    }
  }
}

void AddMarks(State& s, const std::vector<Mark>& marks) {
  if (!s.hasMusic) return;
  s.marks.insert(s.marks.end(), marks.begin(), marks.end());
  // Nobody asked for the position for minutes: the oldest marks are long past.
  if (s.marks.size() > 65536) s.marks.erase(s.marks.begin(), s.marks.begin() + 32768);
}

void Callback(int16_t* out, uint32_t frames) {
  State& s = Music();
  std::vector<Mark> marks;
  marks.reserve(frames / Chunk + 2);
  const uint64_t start = s.streamFrames;
  Render(s, out, frames, marks);
  const auto now = Clock::now();
  std::lock_guard guard(s.lock);
  AddMarks(s, marks);
  if (s.waitFirstHeard && !marks.empty()) {  // this buffer is heard from now on
    s.waitFirstHeard = false;
    s.firstHeardAt = std::chrono::duration<double>(now.time_since_epoch()).count() +
                     double(marks.front().frame - start) / s.format.rate;
  }
  const size_t cap = size_t(s.format.rate) * s.format.channels * 10;  // nobody pumps: keep 10 s
  if (s.played.size() < cap) s.played.insert(s.played.end(), out, out + size_t(frames) * s.format.channels);
}

// The frame of the output stream being heard now (lock held).
uint64_t HeardFrame(const State& s) {
  return s.realTime ? s.liveFrom + audio::HeardFrame() : s.delivered;
}

// The mark in force at the frame being heard, dropping the older ones (lock held).
const Mark* HeardMark(State& s) {
  if (!s.hasMusic || s.marks.empty()) return nullptr;
  const uint64_t heard = HeardFrame(s);
  size_t i = 0;
  while (i + 1 < s.marks.size() && s.marks[i + 1].frame <= heard) ++i;
  s.marks.erase(s.marks.begin(), s.marks.begin() + long(i));
  return s.marks.front().frame <= heard ? &s.marks.front() : nullptr;
}

// Runs `f` with the audio callback held off.
template <class F>
void WithDevice(State& s, F f) {
  if (s.device) audio::Lock();
  f();
  if (s.device) audio::Unlock();
}

// Opens the audio device; the stream goes on from the frames rendered so far.
bool OpenDevice(State& s) {
  s.liveFrom = s.streamFrames;
  if (!audio::Open(s.format.rate, s.format.channels, s.askedFrames, &Callback, s.deviceFrames))
    return false;
  s.device = true;
  s.held = false;
  s.realTime = true;
  return true;
}

}  // namespace

int OpenOutput(const Format& format, uint32_t bufferFrames) {
  State& s = Music();
  if (s.open) CloseOutput();
  if (format.rate == 0 || (format.channels != 1 && format.channels != 2)) return 6;
  s.format = format;
  s.askedFrames = bufferFrames;
  s.realTime = false;
  s.streamFrames = 0;
  s.delivered = 0;
  s.played.clear();
  s.deviceFrames = 0;
  if (!timer::FixedClock() && !OpenDevice(s)) return 6;
  s.open = true;
  return 0;
}

bool GoLive() {
  State& s = Music();
  if (!s.open || s.realTime) return true;
  std::lock_guard guard(s.lock);  // the device's first callback waits for the stream's state
  if (!OpenDevice(s)) return false;
  s.waitFirstHeard = s.hasMusic;
  s.firstHeardAt = -1;
  return true;
}

void Hold(bool on) {
  State& s = Music();
  if (!s.device || s.held == on) return;
  audio::Hold(on);
  s.held = on;
}

void CloseOutput() {
  State& s = Music();
  if (!s.open) return;
  Pump();  // the recorders get everything up to now
  if (s.device) {
    audio::Close();
    s.device = false;
  }
  s.open = false;
  std::lock_guard guard(s.lock);
  s.played.clear();
}

bool OutputOpen() { return Music().open; }

int Load(const uint8_t* data, size_t size, std::array<uint8_t, 157>& header) {
  State& s = Music();
  std::unique_ptr<openmpt::module> module;
  try {
    module = std::make_unique<openmpt::module>(data, size, NullLog());
  } catch (const std::bad_alloc&) {
    return 4;
  } catch (const std::exception&) {
    return 1;
  }
  module->set_repeat_count(0);  // once through, then the song has ended
  try {
    module->ctl_set_integer("dither", 0);  // no noise: every run renders the same samples
  } catch (const std::exception&) {
  }
  const double duration = module->get_duration_seconds();
  header.fill(0);
  if (module->get_metadata("type") == "gdm" && size >= HeaderSize) {
    std::memcpy(header.data(), data, HeaderSize);
  } else {
    const int32_t used = std::clamp(module->get_num_channels(), 0, 32);
    for (int32_t i = 0; i < 32; ++i) header[ChannelTable + i] = i < used ? 8 : UnusedChannel;
  }
  WithDevice(s, [&] {
    s.module = std::move(module);
    s.tail.clear();
    s.tailAt = 0;
    s.draft = false;
    s.duration = duration;
    s.playing = false;
    s.songOver = false;
    s.ended = false;
  });
  return 0;
}

void Unload() {
  State& s = Music();
  Stop();
  WithDevice(s, [&] { s.module.reset(); });
}

void Play() {
  State& s = Music();
  if (!s.module) return;
  WithDevice(s, [&] {
    s.module->set_position_order_row(0, 0);
    s.tail.clear();
    s.tailAt = 0;
    s.playing = true;
    s.songOver = false;
    s.ended = false;
    s.lastRow = 0;
    std::lock_guard guard(s.lock);
    s.hasMusic = true;
    s.marks.clear();
    s.marks.push_back({s.streamFrames, 0, 0});
    s.waitFirstHeard = s.realTime;
    s.firstHeardAt = -1;
  });
}

void Stop() {
  State& s = Music();
  WithDevice(s, [&] {
    RenderStopRamp(s);
    s.playing = false;
    std::lock_guard guard(s.lock);
    if (const Mark* m = HeardMark(s)) {
      s.stoppedOrder = m->order;
      s.stoppedRow = m->row;
    }
    s.hasMusic = false;
    s.marks.clear();
  });
}

uint8_t Order() {
  State& s = Music();
  std::lock_guard guard(s.lock);
  const Mark* m = HeardMark(s);
  return m ? m->order : 0;
}

bool Heard() {
  State& s = Music();
  std::lock_guard guard(s.lock);
  return HeardMark(s) != nullptr;
}

void StoppedAt(uint8_t& order, uint8_t& row) {
  State& s = Music();
  std::lock_guard guard(s.lock);
  order = s.stoppedOrder;
  row = s.stoppedRow;
}

uint8_t Row() {
  State& s = Music();
  std::lock_guard guard(s.lock);
  const Mark* m = HeardMark(s);
  return m ? m->row : 0;
}

void Pump() {
  State& s = Music();
  if (!s.open) return;
  if (s.realTime) {
    std::vector<int16_t> played;
    {
      std::lock_guard guard(s.lock);
      played.swap(s.played);
    }
    if (!played.empty())
      frame::AudioOut(played.data(), uint32_t(played.size() / s.format.channels), s.format.rate,
                      s.format.channels);
    return;
  }
  // Headless: the output stream runs from clock time 0, one frame per 1/rate second.
  const uint64_t target = timer::Counts() * s.format.rate / timer::PitHz;
  std::vector<Mark> marks;
  SetDraft(s, !SoundRecorded() || frame::Skipping());
  while (s.streamFrames < target) {
    const auto n = uint32_t(std::min<uint64_t>(PumpPiece, target - s.streamFrames));
    s.scratch.resize(size_t(n) * s.format.channels);
    marks.clear();
    Render(s, s.scratch.data(), n, marks);
    {
      std::lock_guard guard(s.lock);
      AddMarks(s, marks);
      s.delivered = s.streamFrames;
    }
    frame::AudioOut(s.scratch.data(), n, s.format.rate, s.format.channels);
  }
}

double FirstHeardAt() {
  State& s = Music();
  std::lock_guard guard(s.lock);
  return s.firstHeardAt;
}

uint32_t DeviceFrames() { return Music().deviceFrames; }

}  // namespace platform::music
