// The sound output device on the page: Web Audio. The program renders the output stream at the
// frame end and hands it to an AudioWorklet through its port (web/worklet.js), which plays it on
// the audio thread; the page says which frame of the stream is being heard, from the frames the
// worklet has played and the output latency of the context.
#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "host/music/audio_device.h"
#include "host/web/page.h"

// The page's side (web/q71.js).
EM_JS(int, q71_audio_open, (int rate, int channels),
      { return Module.page && Module.page.audioOpen(rate, channels) ? 1 : 0; });
EM_JS(void, q71_audio_close, (), {
  if (Module.page) Module.page.audioClose();
});
EM_JS(void, q71_audio_push, (const int16_t* samples, int frames), {
  Module.page.audioPush(
      HEAP16.subarray(samples >> 1, (samples >> 1) + frames * Module.page.audioChannels()), frames);
});
EM_JS(double, q71_audio_played, (), { return Module.page.audioPlayed(); });
EM_JS(double, q71_audio_heard, (), { return Module.page.audioHeard(); });
EM_JS(void, q71_audio_hold, (int on), {
  if (Module.page) Module.page.audioHold(!!on);
});
EM_JS(int, q71_page_hidden, (), { return Module.page && Module.page.hidden() ? 1 : 0; });

namespace host::audio {
namespace {

// How far ahead of what is heard the stream is rendered: enough for a frame that comes late,
// and more while the tab is hidden (the browser then calls back seldom; the sound goes on).
constexpr double AheadSeconds = 0.12;
constexpr double HiddenAheadSeconds = 2.0;
constexpr uint32_t Piece = 256;  // frames rendered at a time

struct Device {
  bool open = false;
  Fill fill = nullptr;
  uint32_t rate = 0;
  uint8_t channels = 2;
  uint64_t delivered = 0;  // frames handed to the page
  std::vector<int16_t> buffer;
};

Device& Dev() {
  static Device d;
  return d;
}

}  // namespace

bool Open(uint32_t rate, uint8_t channels, uint32_t bufferFrames, Fill fill,
          uint32_t& deviceFrames) {
  Device& d = Dev();
  if (!q71_audio_open(int(rate), channels)) return false;
  d.open = true;
  d.fill = fill;
  d.rate = rate;
  d.channels = channels;
  d.delivered = 0;
  deviceFrames = bufferFrames;
  return true;
}

void Close() {
  Device& d = Dev();
  if (!d.open) return;
  q71_audio_close();
  d.open = false;
}

// The fill function runs only from FeedAudio, on the program's own thread: nothing to hold off.
void Lock() {}
void Unlock() {}

// The page's pause: the audio context stands, and with it the frame being heard.
void Hold(bool on) {
  if (Dev().open) q71_audio_hold(on ? 1 : 0);
}

uint64_t HeardFrame() {
  const Device& d = Dev();
  if (!d.open) return 0;
  const double heard = std::clamp(q71_audio_heard(), 0.0, double(d.delivered));
  return uint64_t(heard);
}

}  // namespace host::audio

namespace host::web {

bool AudioOpen() { return audio::Dev().open; }

void FeedAudio() {
  audio::Device& d = audio::Dev();
  if (!d.open) return;
  const double ahead =
      (q71_page_hidden() ? audio::HiddenAheadSeconds : audio::AheadSeconds) * d.rate;
  const double played = std::clamp(q71_audio_played(), 0.0, double(d.delivered));
  const auto want = int64_t(ahead - (double(d.delivered) - played));
  if (want <= 0) return;
  const auto pieces = uint32_t((want + audio::Piece - 1) / audio::Piece);
  d.buffer.resize(size_t(pieces) * audio::Piece * d.channels);
  for (uint32_t i = 0; i < pieces; ++i)
    d.fill(d.buffer.data() + size_t(i) * audio::Piece * d.channels, audio::Piece);
  q71_audio_push(d.buffer.data(), int(pieces * audio::Piece));
  d.delivered += uint64_t(pieces) * audio::Piece;
}

}  // namespace host::web
