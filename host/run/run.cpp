// The run, and its frame end: present video memory and the DAC, feed the recorders, pace or step
// the clock.
#include "host/run/run.h"

#include <zlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/flash/flash.h"
#include "host/music/music.h"
#include "host/output/output.h"
#include "host/output/picture.h"
#include "host/output/progress.h"
#include "host/output/recorder.h"
#include "host/output/process.h"
#include "host/output/space.h"
#include "host/run/saved_states.h"
#include "host/run/signals.h"
#include "host/run/streams.h"
#include "host/run/window.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/quit.h"
#include "platform/runtime.h"
#include "platform/snapshot.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "workers/workers.h"

namespace host::run {
namespace keyboard = platform::keyboard;
namespace timer = platform::timer;
namespace vga = platform::vga;

namespace {

struct State {
  Options options;
  bool started = false;
  const char* scene = "";
  uint64_t frames = 0;
  std::vector<std::unique_ptr<output::Recorder>> recorders;
  bool framed = false;   // a recorder takes the frames (not only the sound)
  bool pictured = false;  // one of them takes the picture as RGB (PNG frames, a window run's video)
  std::vector<uint8_t> rgb = std::vector<uint8_t>(320 * 200 * 3);
  std::vector<uint8_t> madeRgb;  // the picture as made, when the archive takes it beside a reduced one
  std::chrono::steady_clock::time_point nextFrame;
  uint8_t order = 0, row = 0;  // the music position last heard, for the log
  bool checksummed = false;  // the frame log takes each frame's CRC-32s (no other recorder does)
  // The video memory and the DAC of the frame last recorded, to tell whether the last picture
  // is new.
  std::vector<uint8_t> lastRecorded;
  bool skipping = false;  // running ahead to options.startScene: nothing shown, recorded or heard
  bool failed = false;                 // a recorder failed: nothing is committed
  // Saved states of scene starts and frame ends: those kept for this program, data and clock, and
  // whether this run has made new ones.
  bool statesOn = false;
  uint64_t stateKey = 0;
  std::string stateFile;
  std::vector<states::Entry> entries;
  bool makeStates = false;  // the states this run passes are kept (not on the page)
  bool statesMade = false;
  int parts = 1;         // the cores the run's frames are made on once it is seen
};

// Frames nobody waits to see are made on up to this many cores (the same frames on any number).
constexpr int UnseenParts = 4;

// The run of this process: its options, its recorders and where its frames are.
State& TheRun() {
  static State s;
  return s;
}

// CRC-32 (zlib's) of n bytes; a screen's worth in parts on the cores the run has, the parts'
// CRCs then combined.
uint32_t Crc(const uint8_t* p, size_t n) {
  const int parts = n >= 16384 ? workers::Parts() : 1;
  if (parts == 1) return uint32_t(crc32(crc32(0, nullptr, 0), p, uInt(n)));
  std::array<uLong, workers::MaxParts> crcs;
  auto part = [&](int k) {
    const auto s = workers::Share(uint32_t(n), k, parts);
    crcs[size_t(k)] = crc32(crc32(0, nullptr, 0), p + s.from, s.to - s.from);
  };
  workers::Run(parts, part);
  uLong crc = crcs[0];
  for (int k = 1; k < parts; ++k) {
    const auto s = workers::Share(uint32_t(n), k, parts);
    crc = crc32_combine(crc, crcs[size_t(k)], z_off_t(s.to - s.from));
  }
  return uint32_t(crc);
}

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

// The clock a window run plays on.
void UseWindowClock(const Options& o) {
  if (o.fixedClock) {
    timer::SetStepRate(o.fps == 0 ? 70 : o.fps);
    timer::UseFixedClock();
  } else {
    timer::UseRealClock();
  }
}

// The scene the run starts at has come: from here on the run is seen and heard.
void EndSkipping(State& s) {
  s.skipping = false;
  workers::SetParts(s.parts);
  music::SetSkipping(false);
  if (s.options.headless) return;
  UseWindowClock(s.options);
  if (!timer::FixedClock() && !music::GoLive())
    platform::PortMessage("cannot open the audio device: the music goes on unheard");
  window::SetStatus(window::Status::Playing);
  s.nextFrame = std::chrono::steady_clock::now();
}

// A jump keeps the states it passes (scene starts, frame ends within scenes) for the next, in the
// user's cache, and goes on from the one it has nearest before where it starts; a run that writes
// them for a site keeps them all. On the page they come with the data pack, made natively.
void OpenStates(State& s) {
  const Options& o = s.options;
  s.entries.clear();
  s.statesMade = false;
  s.statesOn = s.skipping || !o.saveStates.empty();
  if (!s.statesOn) return;
  std::vector<std::string> inputs;
  for (const std::string& name : o.inputs)
    if (auto path = platform::files::Resolve(name)) inputs.push_back(*path);
  const uint32_t fps = o.fps == 0 ? 70 : o.fps;
  const uint32_t heap = o.heapBytes ? o.heapBytes : platform::DefaultHeapBytes;
#ifdef __EMSCRIPTEN__
  s.stateKey = states::Key("", inputs, fps, heap);
  s.stateFile = states::FileIn(platform::files::DataDir(), s.stateKey);
  s.makeStates = false;
#else
  s.makeStates = true;
  if (!o.saveStates.empty()) {  // for a site: keyed without the program, which is another there
    s.stateKey = states::Key("", inputs, fps, heap);
    s.stateFile = states::FileIn(o.saveStates, s.stateKey);
    return;
  }
  const std::string dir = states::CacheDir();
  if (dir.empty()) {
    s.statesOn = false;
    return;
  }
  s.stateKey = states::Key(process::ProgramFile(), inputs, fps, heap);
  s.stateFile = states::FileIn(dir, s.stateKey);
#endif
  if (!s.stateFile.empty()) s.entries = states::Read(s.stateFile, s.stateKey);
}

const states::Entry* FindEntry(const State& s, const std::string& scene, const std::string& setup) {
  for (const states::Entry& e : s.entries)
    if (e.scene == scene && e.setup == setup && !e.within) return &e;
  return nullptr;
}

// Within a scene a state is kept every this many seconds of the clock (about 140 kB each).
constexpr double WithinEvery = 20;

// Whether a state made under `setup` is kept less than WithinEvery seconds before `counts`.
bool KeptLately(const State& s, const std::string& setup, uint64_t counts) {
  const auto every = uint64_t(WithinEvery * timer::PitHz);
  for (const states::Entry& e : s.entries)
    if (e.setup == setup && e.counts <= counts && counts - e.counts < every) return true;
  return false;
}

// Writes the states this run has made beside those kept meanwhile by another run.
void KeepStates(State& s) {
  if (!s.statesMade || s.stateFile.empty() || platform::QuitSignal() != 0) return;
  std::vector<states::Entry> all = s.options.saveStates.empty() ? states::Read(s.stateFile, s.stateKey)
                                                                : std::vector<states::Entry>{};
  for (states::Entry& e : s.entries) {
    bool kept = false;
    for (const states::Entry& k : all)
      kept = kept || (k.scene == e.scene && k.setup == e.setup && k.within == e.within &&
                      k.counts == e.counts);
    if (!kept) all.push_back(std::move(e));
  }
  const bool written = states::Write(s.stateFile, s.stateKey, all);
  s.entries.clear();
  s.statesMade = false;
  if (!written && !s.options.saveStates.empty())
    throw std::runtime_error("cannot write the saved states to " + s.stateFile);
}

// Whether a frame at `counts` of the clock (PIT counts) is at or after the moment `seconds`, as
// the frame log shows its time (to the microsecond): 1:08.5 is the frame logged at 68.500000,
// whose counts fall short of it by less than one.
bool ReachesMoment(uint64_t counts, double seconds) {
  return double(counts) / timer::PitHz >= seconds - 0.5e-6;
}

// Minutes and seconds of a clock time, as --start takes it (2:31.50).
std::string ShowTime(double seconds) {
  const auto hundredths = int64_t(std::llround(seconds * 100));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
  return text;
}

// Pause or F9 in the window: the clock, the music and the picture stand until asked again.
// Nothing the demo computes sees the pause.
void HoldWhilePaused(State& s) {
  if (!window::IsOpen() || !window::PauseAsked()) return;
  timer::Hold();
  music::Hold(true);
  window::SetStatus(window::Status::Paused);
  while (window::PauseAsked()) {
    platform::CheckQuit();  // closing the window or Ctrl+C still ends the program
    window::WaitPaused();
  }
  window::SetStatus(window::Status::Playing);
  music::Hold(false);
  timer::Release();
  s.nextFrame = std::chrono::steady_clock::now();
}

// Hands something to every recorder. A recorder that fails ends the run (exit code 2, its
// message) and the recorders get nothing more.
template <class F>
void Feed(State& s, F f) {
  if (s.failed) return;
  try {
    for (auto& r : s.recorders) f(*r);
  } catch (const std::exception& e) {
    s.failed = true;
    platform::OutputFailed(e.what());
  }
}

// The run's outputs as a set of targets, in the order their recorders are made.
std::vector<output::Planned> Targets(const Options& o) {
  std::vector<output::Planned> targets;
  if (!o.framesDir.empty()) targets.push_back({o.framesDir, "frames directory", true});
  if (!o.frameLog.empty()) targets.push_back({o.frameLog, "frame log"});
  if (!o.wavFile.empty()) targets.push_back({o.wavFile, "sound file"});
  if (!o.recordFile.empty()) targets.push_back({o.recordFile, "recording"});
  if (!o.archiveFile.empty()) targets.push_back({o.archiveFile, "archive"});
  return targets;
}

// The run's inputs: the host paths of those found in the data directory, and their names there.
output::Inputs InputPaths(const Options& o) {
  output::Inputs inputs{{}, platform::files::DataDir(), o.inputs};
  for (const std::string& name : o.inputs)
    if (auto path = platform::files::Resolve(name)) inputs.files.push_back(*path);
  return inputs;
}

// Whether the frame now in video memory and the DAC is the one last recorded.
bool SameAsRecorded(const State& s) {
  return s.lastRecorded.size() == 64000 + 768 &&
         std::memcmp(s.lastRecorded.data(), vga::Memory(), 64000) == 0 &&
         std::memcmp(s.lastRecorded.data() + 64000, vga::DacEntries().data(), 768) == 0;
}

// Hands the frame now in video memory and the DAC to the recorders, with their CRC-32s where the
// frame log takes them.
void Record(State& s) {
  const uint32_t screenCrc = s.checksummed ? Crc(vga::Memory(), 64000) : 0;
  const uint32_t dacCrc = s.checksummed ? Crc(vga::DacEntries().data(), 768) : 0;
  if (s.pictured) picture::RenderRgb(flash::Memory(), flash::Dac(), s.rgb.data());
  // The archive is the exact record: it takes the pictures as the demo made them, flashes and all.
  const bool madeApart = s.pictured && s.options.reduceFlashing && !s.options.archiveFile.empty();
  if (madeApart) {
    s.madeRgb.resize(s.rgb.size());
    picture::RenderRgb(vga::Memory(), vga::DacEntries(), s.madeRgb.data());
  }
  const uint8_t* shown = s.pictured ? s.rgb.data() : nullptr;
  output::FrameInfo info{s.frames, timer::Seconds(), s.scene, s.order, s.row, timer::Ticks(),
                         screenCrc, dacCrc, shown, madeApart ? s.madeRgb.data() : shown};
  // A video nobody watches spools the pictures as they are, 8-bit with their DAC.
  const bool graph = vga::Mode() == vga::GraphMode;
  info.indexed = true;
  info.picture = graph ? flash::Memory() : nullptr;
  info.dac = graph ? flash::Dac().data() : nullptr;
  info.madePicture = graph ? vga::Memory() : nullptr;
  info.madeDac = graph ? vga::DacEntries().data() : nullptr;
  Feed(s, [&](output::Recorder& r) { r.Frame(info); });
  s.lastRecorded.resize(64000 + 768);
  std::memcpy(s.lastRecorded.data(), vga::Memory(), 64000);
  std::memcpy(s.lastRecorded.data() + 64000, vga::DacEntries().data(), 768);
}

}  // namespace

std::string OutputNames(const Options& o) {
  std::string names;
  for (const std::string* n : {&o.framesDir, &o.frameLog, &o.wavFile, &o.recordFile, &o.archiveFile})
    if (!n->empty()) names += (names.empty() ? "" : ", ") + *n;
  return names;
}

namespace {
void (*lastRestore)() = nullptr;
}  // namespace

void SetLastRestore(void (*restore)()) { lastRestore = restore; }

void EndAtOnce(int code, const std::string& why) {
  const State& s = TheRun();
  output::DropTemporaries();
  const std::string outputs = s.recorders.empty() ? "" : OutputNames(s.options);
  std::fflush(stdout);  // the console's text as far as it went
  platform::PortMessage(why + (outputs.empty() ? "" : "; nothing was kept: " + outputs));
  if (lastRestore) lastRestore();
  std::_Exit(code);
}

void Start(const Options& options) {
  State& s = TheRun();
  s.options = options;
  s.frames = 0;
  s.order = s.row = 0;
  s.lastRecorded.clear();
  s.failed = false;
  s.recorders.clear();
  s.skipping = !options.startScene.empty() || options.startSeconds >= 0;
  const bool video = !options.recordFile.empty() || !options.archiveFile.empty();
  music::SetRun({options.headless, !options.wavFile.empty() || video,
                 video, s.skipping, s.skipping, &AudioOut});
  flash::Enable(options.reduceFlashing);
  // RGB for the PNG frames and a window run's video (one nobody watches takes the 8-bit pictures)
  s.pictured = !options.framesDir.empty() || (video && !options.headless);
  s.framed = s.pictured || video || !options.frameLog.empty();
  s.checksummed = !options.frameLog.empty();
  // A headless recording shows its progress when standard error is a terminal (or when asked).
  s.options.progress = options.progress ||
                       (options.headless && video && StandardErrorIsTerminal());
  try {  // the recorders first: one that cannot start leaves no window behind
    output::CheckTargets(Targets(options), InputPaths(options));
    bool toStdout = false;  // an output into standard output takes it whole: the console text goes aside
    for (const output::Planned& t : Targets(options)) toStdout = toStdout || output::IsStandardOutput(t.name);
    platform::console::EchoToStandardError(toStdout);
    if (!options.framesDir.empty())
      s.recorders.push_back(output::MakePngRecorder(options.framesDir, options.framesEvery));
    if (!options.frameLog.empty()) s.recorders.push_back(output::MakeFrameLog(options.frameLog));
    if (!options.wavFile.empty()) s.recorders.push_back(output::MakeWavRecorder(options.wavFile));
    // Each video checks the disk's room for what it writes beside the other's, from the scene
    // it starts in.
    const std::string recorded =
        options.startSeconds >= 0 ? output::SceneAt(options.startSeconds) : options.startScene;
    if (!options.recordFile.empty())
      s.recorders.push_back(output::MakeVideoRecorder({options.recordFile, options.recordWidth, options.recordHeight,
                                                       options.fps, !options.headless, false, 1400,
                                                       recorded}));
    if (!options.archiveFile.empty())
      s.recorders.push_back(output::MakeVideoRecorder({options.archiveFile, 320, 200, options.fps,
                                                       !options.headless, true, 1400, recorded}));
    if (!options.headless && !window::Open(options.fullscreen))
      throw std::runtime_error("cannot open a window");
  } catch (...) {
    s.recorders.clear();
    output::ReleaseLocks();
    throw;
  }
  if (options.headless || s.skipping) {  // skipping ahead runs at full speed on the fixed clock
    timer::SetStepRate(options.fps == 0 ? 70 : options.fps);
    timer::UseFixedClock();
  } else {
    UseWindowClock(options);
  }
  if (!options.headless) {
    keyboard::SetWindowSource(true);
    keyboard::SetEventPump(&PumpWindow);
    if (s.skipping) window::SetStatus(window::Status::Skipping);
  }
  s.nextFrame = std::chrono::steady_clock::now();
  s.started = true;
  s.parts = workers::Parts();
  if (s.skipping) workers::SetParts(std::max(s.parts, std::min(UnseenParts, workers::UsableCores())));
  OpenStates(s);
}

void Stop(bool commit) {
  State& s = TheRun();
  if (!s.started) return;
  s.started = false;
  progress::Done();
  std::string late;  // a moment past the show's end: nothing was seen
  if (commit && s.skipping && s.options.startSeconds >= 0 && platform::QuitSignal() == 0)
    late = "--start " + ShowTime(s.options.startSeconds) + " is past the end of the show (" +
           ShowTime(timer::Seconds()) + ")";
  try {
    KeepStates(s);
  } catch (const std::exception& e) {
    if (late.empty()) late = e.what();
  }
  if (!late.empty()) commit = false;
  // Every output is completed first and only then are they all put in place, so a failure
  // leaves every old file as it was. After a signal or a failed recorder nothing is committed:
  // the recorders are dropped with their temporary files.
  std::string error;
  auto interrupted = [&] {
    const int signal = platform::QuitSignal();
    if (signal != 0 && error.empty())
      error = std::string("interrupted by ") + signals::Name(signal) + "; not completed: " + OutputNames(s.options);
    return signal != 0;
  };
  bool complete = commit && !s.failed && !s.recorders.empty() && !interrupted();
  if (complete && s.options.progress && !s.options.recordFile.empty())
    platform::PortMessage("finishing " + s.options.recordFile);
  if (complete && s.options.progress && !s.options.archiveFile.empty())
    platform::PortMessage("finishing " + s.options.archiveFile);
  for (auto& r : s.recorders) {
    if (!complete) break;
    try {
      r->Complete();
    } catch (const std::exception& e) {
      if (!interrupted()) error = e.what();  // a signal stopped the finishing: say so
      complete = false;
    }
  }
  if (complete) {  // a target that cannot be replaced now (made a directory meanwhile) keeps all
    try {
      output::CheckTargets(Targets(s.options), InputPaths(s.options));
    } catch (const std::exception& e) {
      error = e.what();
      complete = false;
    }
  }
  if (complete && !interrupted()) {  // a signal while the outputs were completed drops them too
    for (auto& r : s.recorders) {
      try {
        r->Commit();
      } catch (const std::exception& e) {
        if (error.empty()) error = e.what();
      }
    }
  }
  s.recorders.clear();
  output::ReleaseLocks();  // every temporary file is gone with the recorders
  keyboard::SetEventPump(nullptr);
  keyboard::SetWindowSource(false);
  window::Close();
  if (!late.empty()) throw std::runtime_error(late);
  if (!error.empty()) throw std::runtime_error(error);
}

void SetScene(const char* name) {
  State& s = TheRun();
  s.scene = name;
  if (s.skipping && s.options.startScene == name) EndSkipping(s);
}

const char* Scene() { return TheRun().scene; }
uint64_t FrameCount() { return TheRun().frames; }

namespace {
void (*FrameObserver)(const char*) = nullptr;
}  // namespace

void SetFrameObserver(void (*observer)(const char* scene)) { FrameObserver = observer; }

void FrameDone() {
  State& s = TheRun();
  if (FrameObserver) FrameObserver(s.scene);
  platform::CheckQuit();
  ++s.frames;
  if (platform::music::Heard()) {
    s.order = platform::music::Order();
    s.row = platform::music::Row();
  } else {
    // The closing picture stands where the music stopped.
    platform::music::StoppedAt(s.order, s.row);
  }
  if (s.options.progress) progress::Update(s.frames, s.order, s.row, platform::music::Heard());
  if (s.skipping && s.options.startSeconds >= 0 && ReachesMoment(timer::Counts(), s.options.startSeconds))
    EndSkipping(s);  // the moment the run starts at: this frame is the first seen
  if (s.skipping) {  // counted and timed as ever, but neither shown nor recorded
    if (window::IsOpen()) {
      window::Present();  // a black picture
      window::Pump();
    }
    timer::Step();
    music::Pump();
    platform::CheckQuit();
    return;
  }
  flash::Present(timer::Seconds());
  if (s.framed)
    Record(s);
  if (window::IsOpen()) {
    window::Present();
    window::Pump();
    HoldWhilePaused(s);
  }
  if (!timer::FixedClock()) {
    Pace(s);
  } else {
    timer::Step();
    if (s.options.fixedClock && !s.options.headless) Pace(s);  // a window run, steady
  }
  music::Pump();
  platform::CheckQuit();
}

void PresentLast() {
  State& s = TheRun();
  if (!s.started || vga::Mode() != vga::GraphMode) return;
  flash::Present(timer::Seconds());
  if (window::IsOpen()) window::Present();
  if (!s.framed) return;
  if (s.frames > 0 && SameAsRecorded(s)) return;  // already shown
  ++s.frames;
  Record(s);
}

void AudioOut(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels) {
  if (TheRun().skipping) return;
  Feed(TheRun(), [&](output::Recorder& r) { r.Audio(samples, frames, rate, channels); });
}

}  // namespace host::run

namespace platform::snapshot {
namespace timer = platform::timer;
using host::run::State;

std::optional<Saved> TakeResume(const std::string& setup) {
  State& s = host::run::TheRun();
  if (!s.statesOn || !s.skipping || !s.options.saveStates.empty()) return std::nullopt;
  // The scene asked for, or the last scene start at or before the moment.
  const host::run::states::Entry* found = nullptr;
  for (const auto& e : s.entries) {
    if (e.setup != setup) continue;
    if (s.options.startSeconds < 0 ? e.scene == s.options.startScene && !e.within
                                   : !host::run::ReachesMoment(e.counts + 1, s.options.startSeconds) &&
                                         (!found || e.counts > found->counts))
      found = &e;
  }
  // A key the run would have taken on the way makes it play the way.
  if (found && platform::keyboard::KeysBefore(double(found->counts) / timer::PitHz)) found = nullptr;
  Saved saved;
  if (found) saved = {found->scene, found->within, host::run::states::Unpack(*found)};
  const bool say = s.options.progress || isatty(STDERR_FILENO);
  const std::string where =
      s.options.startSeconds < 0 ? s.options.startScene : host::run::ShowTime(s.options.startSeconds);
  if (saved.bytes.empty()) {
    if (say)
      platform::PortMessage("the jump to " + where +
                            " has no saved state on its way yet: the show plays there unseen" +
                            (s.makeStates ? ", the states it passes kept in " + s.stateFile : std::string()));
    return std::nullopt;
  }
  if (say)
    platform::PortMessage("the jump to " + where + " goes on from the saved state of " + saved.scene +
                          (saved.within ? " at " + host::run::ShowTime(double(found->counts) / timer::PitHz) : ""));
  s.frames = found->frames;
  return saved;
}

// Only on the fixed-step clock of a run that makes states.
bool Making() {
  const State& s = host::run::TheRun();
  return s.statesOn && s.makeStates && timer::FixedClock();
}

bool Wanted(const std::string& scene, const std::string& setup, bool within) {
  const State& s = host::run::TheRun();
  if (!Making()) return false;
  if (within ? host::run::KeptLately(s, setup, timer::Counts()) : host::run::FindEntry(s, scene, setup) != nullptr)
    return false;
  // Only where no key has reached the run since the start-up.
  return !platform::keyboard::KeysBefore(timer::Seconds());
}

void Keep(const std::string& scene, const std::string& setup, bool within, std::vector<uint8_t> bytes) {
  State& s = host::run::TheRun();
  host::run::states::Entry e{scene, setup, within, s.frames, timer::Counts(), 0, {}};
  host::run::states::Pack(e, bytes);
  s.entries.push_back(std::move(e));
  s.statesMade = true;
}

}  // namespace platform::snapshot

namespace platform::frame {

void SetScene(const char* name) { host::run::SetScene(name); }
const char* Scene() { return host::run::Scene(); }
void FrameDone() { host::run::FrameDone(); }

}  // namespace platform::frame
