// The music backend: libopenmpt renders the module; the audio device plays it in a window run,
// the frame end renders it in step with the fixed-step clock in a headless run.
#include "host/music/music.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <streambuf>
#include <thread>
#include <utility>
#include <vector>

#include "host/music/audio_device.h"
#include "platform/timer.h"
#include "workers/workers.h"

namespace platform::music {
namespace audio = host::audio;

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

// The song as it is rendered into the output stream.
struct Song {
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
};

class Lookahead;

bool AllowLookahead = true;
host::music::Run TheRun;  // what the run asked for (host::music::SetRun)

struct State {
  bool open = false;
  bool realTime = false;
  Format format;
  bool device = false;
  uint32_t deviceFrames = 0;
  uint32_t askedFrames = 0;  // the device buffer asked for

  // While the device runs, only the audio callback touches the song; the demo changes it under
  // the device's lock. While a lookahead runs, only its thread does.
  Song song;
  bool draft = false;  // headless, nobody listening: the cheapest mixing (positions unchanged)
  std::vector<uint8_t> moduleBytes;       // the module as loaded (a lookahead loads its own copy)
  std::unique_ptr<Lookahead> lookahead;   // headless and unheard: the song rendered ahead
  uint64_t playFrom = 0;                  // the stream frame the song started at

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
void SetDraftParams(openmpt::module& module, bool draft) {
  try {
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, draft ? 1 : 0);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, draft ? 0 : -1);
  } catch (const std::exception&) {
  }
}

void SetDraft(State& s, bool draft) {
  if (!s.song.module || s.draft == draft) return;
  s.draft = draft;
  SetDraftParams(*s.song.module, draft);
}

bool SoundRecorded() { return TheRun.soundRecorded; }

// The sound as heard, to the run's recorders.
void PassHeard(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels) {
  if (TheRun.heard) TheRun.heard(samples, frames, rate, channels);
}

// Renders `frames` frames of the output stream: the song while it plays, silence otherwise.
void Render(Song& s, const Format& format, int16_t* out, uint32_t frames,
            std::vector<Mark>& marks) {
  const uint8_t ch = format.channels;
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
      got = ch == 1 ? s.module->read(int32_t(format.rate), n, p)
                    : s.module->read_interleaved_stereo(int32_t(format.rate), n, p);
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
  if (format.bits == 8)
    for (size_t i = 0; i < size_t(frames) * ch; ++i) out[i] = To8Bit(out[i]);
  s.streamFrames += frames;
}

// Renders the stream up to frame `target` as the frame ends do, in pieces of at most PumpPiece
// frames, each cut into Chunk-frame steps from its start; calls piece(marks, samples, frames)
// after each piece.
template <class F>
void RenderTo(Song& song, const Format& format, uint64_t target, F piece) {
  std::vector<Mark> marks;
  while (song.streamFrames < target) {
    const auto n = uint32_t(std::min<uint64_t>(PumpPiece, target - song.streamFrames));
    song.scratch.resize(size_t(n) * format.channels);
    marks.clear();
    Render(song, format, song.scratch.data(), n, marks);
    piece(marks, song.scratch.data(), n);
  }
}

// The song goes on for a few milliseconds past a stop, its level falling in a straight line to
// nothing, so the sound does not end in a click (device locked or not running).
void RenderStopRamp(Song& s, const Format& format) {
  if (!s.playing) return;  // stopped already: a ramp may still be sounding
  s.tail.clear();
  s.tailAt = 0;
  if (s.ended || !s.module) return;
  const uint8_t ch = format.channels;
  const uint32_t n = std::max(1u, format.rate * StopRampMs / 1000);
  s.tail.assign(size_t(n) * ch, 0);
  size_t got = 0;
  try {
    got = ch == 1 ? s.module->read(int32_t(format.rate), n, s.tail.data())
                  : s.module->read_interleaved_stereo(int32_t(format.rate), n, s.tail.data());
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

std::unique_ptr<openmpt::module> LoadModule(const uint8_t* data, size_t size) {
  auto module = std::make_unique<openmpt::module>(data, size, NullLog());
  module->set_repeat_count(0);  // once through, then the song has ended
  try {
    module->ctl_set_integer("dither", 0);  // no noise: every run renders the same samples
  } catch (const std::exception&) {
  }
  return module;
}

// A headless run: the frame ends wait for the song's positions, and working them out is a tenth
// of the run (a third with a WAV). A thread renders them ahead, on a second copy of the module,
// along the fixed-step clock's coming steps (one piece of the stream per step, cut as a frame
// end cuts it); each frame end takes the next piece's positions when the piece is the one it
// would have rendered. The same thread follows on the song itself with the pieces taken (its
// samples go to the WAV), so that when a frame end asks for anything else (the clock moved
// otherwise) or the music is stopped, the song stands exactly where the frame ends have rendered
// it, and goes on from there as before.
class Lookahead {
 public:
  // `song` (the playing one) is handed over until Finish; with `heard`, the samples it renders
  // are kept for TakeSamples. The copy stands where the song stood at stream frame `from`; it
  // first renders on to `catchUp` (the song's own frame when the copy is made) unasked.
  Lookahead(Song& song, const Format& format, std::unique_ptr<openmpt::module> copy,
            const timer::StepSchedule& clock, bool heard, uint64_t from, uint64_t catchUp)
      : song_(song), format_(format), clock_(clock), heard_(heard), catchUp_(catchUp) {
    lead_.module = std::move(copy);
    lead_.playing = song.playing;
    lead_.duration = song.duration;
    lead_.streamFrames = from;
    nextEnd_ = TargetAt(clock_.steps + 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~Lookahead() {
    try {
      Finish();
    } catch (...) {  // reported by EndLookahead; a lookahead dropped at exit has nothing to say
    }
  }

  // The positions of the stream from `from` up to `target`, when the lead rendered just that
  // piece (waiting for it); false otherwise.
  bool Take(uint64_t from, uint64_t target, std::vector<Mark>& marks) {
    std::unique_lock lock(mutex_);
    if (ready_.empty() && !failed_) {
      taking_ = true;
      taken_.wait(lock, [&] { return !ready_.empty() || failed_; });
      taking_ = false;
    }
    if (error_ || ready_.empty() || ready_.front().start != from || ready_.front().end != target)
      return false;
    marks = std::move(ready_.front().marks);
    ready_.pop_front();
    follow_.push_back(target);
    if (idle_ && WakeUp()) changed_.notify_one();  // in batches: a wake-up costs a system call
    return true;
  }

  // The song's samples rendered since the last call, in order (with `heard`).
  void TakeSamples(std::vector<int16_t>& out) {
    std::lock_guard lock(mutex_);
    out.swap(samples_);
    samples_.clear();
  }

  // Stops the thread once the song has rendered every piece taken; rethrows what stopped the
  // song's rendering, if anything did.
  void Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  static constexpr size_t Ahead = 32;  // pieces rendered ahead at most
  static constexpr size_t Batch = 8;   // pieces taken before the thread is woken

  struct Piece {
    uint64_t start, end;
    std::vector<Mark> marks;
  };

  // The stream frame a frame end renders up to once the clock has taken `step` steps.
  uint64_t TargetAt(uint64_t step) const {
    return clock_.CountsAt(step) * format_.rate / timer::PitHz;
  }

  // Whether the thread has enough to do to be woken (lock held).
  bool WakeUp() const {
    return stop_ || follow_.size() >= Batch || (!failed_ && ready_.size() + Batch <= Ahead);
  }

  void Run() {
    try {
      RenderTo(lead_, format_, catchUp_, [](const std::vector<Mark>&, const int16_t*, uint32_t) {});
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex_);
      failed_ = true;  // the frame ends render the song themselves
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      if (follow_.empty() && !stop_ && (failed_ || ready_.size() >= Ahead)) {
        idle_ = true;
        changed_.wait(lock, [&] { return WakeUp(); });
        idle_ = false;
      }
      if (!follow_.empty()) {  // the song first: it must stand where the frame ends are
        const uint64_t target = follow_.front();
        follow_.pop_front();
        lock.unlock();
        std::vector<int16_t> rendered;
        try {
          const auto keep = [&](const std::vector<Mark>&, const int16_t* p, uint32_t n) {
            if (heard_) rendered.insert(rendered.end(), p, p + size_t(n) * format_.channels);
          };
          RenderTo(song_, format_, target, keep);
        } catch (...) {  // out of memory: the frame end fails as it would rendering the song itself
          lock.lock();
          error_ = std::current_exception();
          failed_ = true;
          follow_.clear();
          if (taking_) taken_.notify_one();
          return;
        }
        lock.lock();
        samples_.insert(samples_.end(), rendered.begin(), rendered.end());
        continue;
      }
      if (stop_) return;
      const uint64_t start = lead_.streamFrames, end = nextEnd_;
      lock.unlock();
      Piece piece{start, end, {}};
      bool rendered = true;
      try {
        RenderTo(lead_, format_, end, [&](const std::vector<Mark>& m, const int16_t*, uint32_t) {
          piece.marks.insert(piece.marks.end(), m.begin(), m.end());
        });
      } catch (const std::bad_alloc&) {  // the frame ends render the song themselves
        rendered = false;
      }
      lock.lock();
      if (!rendered) {
        failed_ = true;
      } else {
        nextEnd_ = TargetAt(++step_ + clock_.steps + 1);
        ready_.push_back(std::move(piece));
      }
      if (taking_) taken_.notify_one();
    }
  }

  Song& song_;
  const Format format_;
  const timer::StepSchedule clock_;
  const bool heard_;
  const uint64_t catchUp_;
  Song lead_;
  uint64_t step_ = 0;  // pieces the lead has rendered
  uint64_t nextEnd_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;  // for the thread
  std::condition_variable taken_;    // for the frame end waiting in Take
  bool idle_ = false;                // the thread waits on changed_
  bool taking_ = false;              // a frame end waits on taken_
  std::deque<Piece> ready_;      // rendered by the lead, not yet taken
  std::deque<uint64_t> follow_;  // taken: the song renders up to these
  std::vector<int16_t> samples_;  // what the song rendered, not yet taken
  bool stop_ = false;
  bool failed_ = false;
  std::exception_ptr error_;  // what stopped the song's rendering
};

// Passes the samples the song has rendered on its thread on to the recorders.
void PassSamples(State& s, Lookahead& lookahead) {
  std::vector<int16_t> samples;
  lookahead.TakeSamples(samples);
  if (!samples.empty())
    PassHeard(samples.data(), uint32_t(samples.size() / s.format.channels), s.format.rate,
              s.format.channels);
}

// Ends the lookahead: the song then stands where the frame ends have rendered it.
void EndLookahead(State& s) {
  if (!s.lookahead) return;
  const std::unique_ptr<Lookahead> lookahead = std::move(s.lookahead);
  lookahead->Finish();
  PassSamples(s, *lookahead);
}

// A lookahead for a song just started (or brought to the clock by Resume), when the run is
// headless and its sound goes to a WAV at most: the positions come from a copy mixed the cheapest
// way (they do not depend on the mixing), the WAV gets the song's own samples a few frames late. Not with a video (its encoders
// take the sound beside the frames), nor in a run that records the sound and starts later (the
// sound before its start is not kept: rendered at the frame ends, it is dropped there); one that
// only follows the positions has them rendered ahead from the start. `catchUp`: the stream frame
// the copy first renders to (a song brought to the clock's time by Resume). On a single core the
// thread would only take turns with the frame ends and mix the song twice: none is made there.
std::unique_ptr<Lookahead> MakeLookahead(State& s, uint64_t catchUp) {
#ifndef __EMSCRIPTEN__
  const host::music::Run& o = TheRun;
  if (!AllowLookahead || workers::UsableCores() < 2 || s.realTime || s.device || !timer::FixedClock() || !o.headless ||
      o.video || (o.startsLater && SoundRecorded()) || s.moduleBytes.empty() || !s.song.playing)
    return nullptr;
  try {
    auto copy = LoadModule(s.moduleBytes.data(), s.moduleBytes.size());
    SetDraftParams(*copy, true);
    SetDraft(s, !SoundRecorded());
    copy->set_position_order_row(0, 0);
    return std::make_unique<Lookahead>(s.song, s.format, std::move(copy), timer::Schedule(),
                                       SoundRecorded(), s.playFrom, catchUp);
  } catch (const std::exception&) {
    return nullptr;  // the frame ends render the song themselves
  }
#else
  (void)s;
  (void)catchUp;
  return nullptr;
#endif
}

void StartLookahead(State& s) { s.lookahead = MakeLookahead(s, 0); }

void AddMarks(State& s, const std::vector<Mark>& marks);

// Headless: renders the song here up to stream frame `target`, to the recorders.
void RenderHere(State& s, uint64_t target) {
  SetDraft(s, !SoundRecorded() || TheRun.skipping);
  RenderTo(s.song, s.format, target, [&](const std::vector<Mark>& marks, const int16_t* samples,
                                         uint32_t frames) {
    {
      std::lock_guard guard(s.lock);
      AddMarks(s, marks);
      s.delivered = s.song.streamFrames;
    }
    PassHeard(samples, frames, s.format.rate, s.format.channels);
  });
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
  const uint64_t start = s.song.streamFrames;
  Render(s.song, s.format, out, frames, marks);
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
  s.liveFrom = s.song.streamFrames;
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
  EndLookahead(s);
  s.song.streamFrames = 0;
  s.delivered = 0;
  s.played.clear();
  s.deviceFrames = 0;
  if (!timer::FixedClock() && !OpenDevice(s)) return 6;
  s.open = true;
  return 0;
}

void CloseOutput() {
  State& s = Music();
  if (!s.open) return;
  host::music::Pump();  // the recorders get everything up to now
  EndLookahead(s);
  if (s.device) {
    audio::Close();
    s.device = false;
  }
  s.open = false;
  std::lock_guard guard(s.lock);
  s.played.clear();
}

int Load(const uint8_t* data, size_t size, std::array<uint8_t, 157>& header) {
  State& s = Music();
  EndLookahead(s);
  std::unique_ptr<openmpt::module> module;
  std::vector<uint8_t> bytes;
  try {
    module = LoadModule(data, size);
    bytes.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    return 4;
  } catch (const std::exception&) {
    return 1;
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
    Song& song = s.song;
    song.module = std::move(module);
    song.tail.clear();
    song.tailAt = 0;
    song.duration = duration;
    song.playing = false;
    song.songOver = false;
    song.ended = false;
    s.draft = false;
    s.moduleBytes = std::move(bytes);
  });
  return 0;
}

void Unload() {
  State& s = Music();
  Stop();
  WithDevice(s, [&] {
    s.song.module.reset();
    s.moduleBytes.clear();
  });
}

void Play() {
  State& s = Music();
  if (!s.song.module) return;
  EndLookahead(s);
  WithDevice(s, [&] {
    Song& song = s.song;
    song.module->set_position_order_row(0, 0);
    song.tail.clear();
    song.tailAt = 0;
    song.playing = true;
    song.songOver = false;
    song.ended = false;
    song.lastRow = 0;
    s.playFrom = song.streamFrames;
    std::lock_guard guard(s.lock);
    s.hasMusic = true;
    s.marks.clear();
    s.marks.push_back({song.streamFrames, 0, 0});
    s.waitFirstHeard = s.realTime;
    s.firstHeardAt = -1;
  });
  StartLookahead(s);
}

void Stop() {
  State& s = Music();
  EndLookahead(s);
  WithDevice(s, [&] {
    RenderStopRamp(s.song, s.format);
    s.song.playing = false;
    std::lock_guard guard(s.lock);
    if (const Mark* m = HeardMark(s)) {
      s.stoppedOrder = m->order;
      s.stoppedRow = m->row;
    }
    s.hasMusic = false;
    s.marks.clear();
  });
}

void Resume() {
  State& s = Music();
  if (!s.open || s.realTime) return;
  EndLookahead(s);
  // Rendered up to the clock here and, on a copy, by the lookahead's thread at the same time.
  const uint64_t target = timer::Counts() * s.format.rate / timer::PitHz;
  std::unique_ptr<Lookahead> ahead = s.song.playing ? MakeLookahead(s, target) : nullptr;
  RenderHere(s, target);
  s.lookahead = std::move(ahead);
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

}  // namespace platform::music

// The run's controls of the backend.
namespace host::music {
using namespace platform::music;  // the backend's state
namespace timer = platform::timer;

bool GoLive() {
  State& s = Music();
  if (!s.open || s.realTime) return true;
  EndLookahead(s);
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

bool OutputOpen() { return Music().open; }

void AllowRenderingAhead(bool allow) { AllowLookahead = allow; }

void SetRun(const Run& run) { TheRun = run; }

void SetSkipping(bool skipping) { TheRun.skipping = skipping; }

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
      PassHeard(played.data(), uint32_t(played.size() / s.format.channels), s.format.rate,
                s.format.channels);
    return;
  }
  // Headless: the output stream runs from clock time 0, one frame per 1/rate second.
  const uint64_t target = timer::Counts() * s.format.rate / timer::PitHz;
  if (s.lookahead) {
    if (target <= s.delivered) return;
    std::vector<Mark> marks;
    if (s.lookahead->Take(s.delivered, target, marks)) {
      {
        std::lock_guard guard(s.lock);
        AddMarks(s, marks);
        s.delivered = target;
      }
      PassSamples(s, *s.lookahead);
      return;
    }
    EndLookahead(s);  // the clock moved otherwise: rendered here from now on
  }
  RenderHere(s, target);
}

double FirstHeardAt() {
  State& s = Music();
  std::lock_guard guard(s.lock);
  return s.firstHeardAt;
}

uint32_t DeviceFrames() { return Music().deviceFrames; }

}  // namespace host::music
