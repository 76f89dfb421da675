// The sound output device of a window run: SDL audio, pulled by SDL's audio thread.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "host/music/audio_device.h"

namespace host::audio {
namespace {

using Clock = std::chrono::steady_clock;

struct Device {
  SDL_AudioDeviceID id = 0;
  Fill fill = nullptr;
  uint32_t rate = 0;
  uint8_t channels = 2;
  uint32_t frames = 0;     // the device buffer
  std::mutex lock;         // the two below, shared with the audio thread
  uint64_t delivered = 0;  // frames handed to the device
  Clock::time_point lastCallback;
  bool held = false;  // paused: the heard position stands at heldAt
  Clock::time_point heldAt;
};

Device& Dev() {
  static Device d;
  return d;
}

void Callback(void*, Uint8* stream, int len) {
  Device& d = Dev();
  const uint32_t frames = uint32_t(len) / (2u * d.channels);
  d.fill(reinterpret_cast<int16_t*>(stream), frames);
  const auto now = Clock::now();
  std::lock_guard guard(d.lock);
  d.delivered += frames;
  d.lastCallback = now;
}

}  // namespace

bool Open(uint32_t rate, uint8_t channels, uint32_t bufferFrames, Fill fill,
          uint32_t& deviceFrames) {
  Device& d = Dev();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  d.fill = fill;
  d.rate = rate;
  d.channels = channels;
  SDL_AudioSpec want{}, have{};
  want.freq = int(rate);
  want.format = AUDIO_S16SYS;
  want.channels = channels;
  uint32_t samples = 256;  // a power of two near the asked size
  while (samples < bufferFrames && samples < 8192) samples *= 2;
  want.samples = uint16_t(samples);
  want.callback = &Callback;
  d.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (d.id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  d.frames = have.samples;
  deviceFrames = d.frames;
  {
    std::lock_guard guard(d.lock);
    d.delivered = 0;
    d.lastCallback = Clock::now();
    d.held = false;
  }
  SDL_PauseAudioDevice(d.id, 0);
  return true;
}

void Close() {
  Device& d = Dev();
  if (!d.id) return;
  SDL_CloseAudioDevice(d.id);
  d.id = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Lock() {
  if (Dev().id) SDL_LockAudioDevice(Dev().id);
}

void Unlock() {
  if (Dev().id) SDL_UnlockAudioDevice(Dev().id);
}

void Hold(bool on) {
  Device& d = Dev();
  if (!d.id || d.held == on) return;
  SDL_PauseAudioDevice(d.id, on ? 1 : 0);
  std::lock_guard guard(d.lock);
  if (on) {
    d.heldAt = Clock::now();
  } else {
    d.lastCallback += Clock::now() - d.heldAt;  // the buffer in hand is heard from here on
  }
  d.held = on;
}

uint64_t HeardFrame() {
  Device& d = Dev();
  std::lock_guard guard(d.lock);
  // The last buffer handed over is heard from the callback on, at the device rate.
  const Clock::time_point now = d.held ? d.heldAt : Clock::now();
  const double elapsed = std::chrono::duration<double>(now - d.lastCallback).count();
  const auto ahead = int64_t(std::clamp(elapsed * d.rate, 0.0, double(d.frames)));
  const int64_t heard = int64_t(d.delivered) - int64_t(d.frames) + ahead;
  return heard < 0 ? 0 : uint64_t(heard);
}

}  // namespace host::audio
