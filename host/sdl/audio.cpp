// The sound output device of a window run: SDL audio, pulled by SDL's audio thread. A machine
// with no sound device gets a silent one: a thread of ours pulls the stream at the device rate,
// paced by the clock, so the show, its music positions and its recordings go on, unheard.
#include <SDL.h>
#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/music/audio_device.h"
#include "platform/runtime.h"

namespace host::audio {
namespace {

using Clock = std::chrono::steady_clock;

struct Device {
  SDL_AudioDeviceID id = 0;  // SDL's device; 0 with none, or the silent one
  bool silent = false;       // no device: the puller below takes the stream
  std::thread puller;
  std::mutex pulling;  // held by the puller while it fills (Lock), and over the two below
  std::condition_variable wake;
  bool stop = false, paused = false;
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

// The silent device's thread: a buffer at once, then one each buffer's length of time, the times
// counted from the start so that no rounding adds up. A pause keeps the rest of the buffer in
// hand, heard out when it ends.
void Pull() {
  Device& d = Dev();
  std::vector<int16_t> buffer(size_t(d.frames) * d.channels);
  const int bytes = int(buffer.size() * sizeof(int16_t));
  const auto woken = [&d] { return d.stop || d.paused; };
  std::unique_lock pulling(d.pulling);
  Clock::time_point start = Clock::now(), due = start;  // the next pull
  uint64_t pulled = 0;                                   // frames since `start`
  while (!d.stop) {
    if (d.paused) {
      const auto left = std::max(due - Clock::now(), Clock::duration::zero());
      d.wake.wait(pulling, [&d] { return d.stop || !d.paused; });
      start = due = Clock::now() + left;
      pulled = 0;
    } else if (Clock::now() < due) {
      d.wake.wait_until(pulling, due, woken);
    } else {
      Callback(nullptr, reinterpret_cast<Uint8*>(buffer.data()), bytes);
      pulled += d.frames;
      due = start + std::chrono::nanoseconds(pulled * 1000000000ull / d.rate);
    }
  }
}

// ALSA's library writes lines of its own on standard error when its default device cannot be
// opened (about eight with no sound card); SDL's error says the same in one, which the port's
// message carries. The handler is set in the library SDL loaded, found by name: no ALSA headers.
#if defined(__linux__)
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
void AlsaSilent(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa(bool silent) {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || std::strcmp(driver, "alsa") != 0) return;
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(silent ? &AlsaSilent : nullptr);  // nullptr: ALSA's own handler again
  dlclose(alsa);
}
#else
void SilenceAlsa(bool) {}  // no ALSA here
#endif

// Starts SDL audio (the driver SDL picks, or SDL_AUDIODRIVER's) and opens its default device as
// `want` asks. 0 when it cannot, with SDL's reason in `why`.
SDL_AudioDeviceID OpenSdl(const SDL_AudioSpec& want, SDL_AudioSpec& have, std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return 0;
  }
  SilenceAlsa(true);
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  SilenceAlsa(false);
  if (id == 0) {
    why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return id;
}

}  // namespace

bool Open(uint32_t rate, uint8_t channels, uint32_t bufferFrames, Fill fill,
          uint32_t& deviceFrames) {
  Device& d = Dev();
  if (d.id || d.silent) Close();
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
  std::string why;
  d.id = OpenSdl(want, have, why);
  if (d.id == 0) {
    platform::PortMessage("no sound device (" + why + "): the show plays on, silent");
    d.silent = true;
    have.samples = want.samples;
  }
  d.frames = have.samples;
  deviceFrames = d.frames;
  {
    std::lock_guard guard(d.lock);
    d.delivered = 0;
    d.lastCallback = Clock::now();
    d.held = false;
  }
  if (d.silent) {
    d.stop = d.paused = false;
    d.puller = std::thread(Pull);
  } else {
    SDL_PauseAudioDevice(d.id, 0);
  }
  return true;
}

void Close() {
  Device& d = Dev();
  if (d.silent) {
    {
      std::lock_guard guard(d.pulling);
      d.stop = true;
    }
    d.wake.notify_all();
    d.puller.join();
    d.silent = false;
  }
  if (!d.id) return;
  SDL_CloseAudioDevice(d.id);
  d.id = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Lock() {
  if (Dev().silent) Dev().pulling.lock();
  else if (Dev().id) SDL_LockAudioDevice(Dev().id);
}

void Unlock() {
  if (Dev().silent) Dev().pulling.unlock();
  else if (Dev().id) SDL_UnlockAudioDevice(Dev().id);
}

void Hold(bool on) {
  Device& d = Dev();
  if ((!d.id && !d.silent) || d.held == on) return;
  if (d.silent) {
    {
      std::lock_guard guard(d.pulling);
      d.paused = on;
    }
    d.wake.notify_all();
  } else {
    SDL_PauseAudioDevice(d.id, on ? 1 : 0);
  }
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
