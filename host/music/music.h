// The run's controls of the music backend: a tracker module played by libopenmpt, heard through
// the audio device in a window run, rendered in step with the fixed-step clock in a headless run.
// What the sound kit plays through it is the PC's music device (platform/music.h).
#pragma once
#include <cstdint>

#include "platform/music.h"

namespace host::music {

// What the run asks of the backend (host::run::Start tells it; the defaults are a window run that
// records no sound). The sound as heard goes to `heard` (the run's recorders).
struct Run {
  bool headless = false;
  bool soundRecorded = false;  // to a WAV or a video
  bool video = false;          // a video is recorded
  bool startsLater = false;    // the run skips ahead to the scene it starts at
  bool skipping = false;       // ... and is still skipping
  void (*heard)(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels) = nullptr;
};
void SetRun(const Run& run);
void SetSkipping(bool skipping);

// A run that began on the fixed-step clock goes on in real time: opens the audio device, which
// plays on from the stream's present position. False when the device cannot be opened (the
// music then goes on unheard, in step with the clock).
bool GoLive();
// Pauses (true) and resumes the device; the heard position stands still meanwhile.
void Hold(bool on);
bool OutputOpen();

// Headless: renders the music (silence while nothing plays) up to the clock's time and passes
// it to the recorders. Window run: passes what the device played since the last call to the
// recorders. Called by the frame end after the clock step.
void Pump();

// A headless run whose sound goes to a WAV at most has its song rendered ahead on a thread (the
// same positions and samples); false renders it at each frame end (for comparisons).
void AllowRenderingAhead(bool allow);

// Diagnostics of a window run: the steady-clock time (seconds) at which the first sample of the
// song went to the device, or a negative value before that; and the device buffer in frames.
double FirstHeardAt();
uint32_t DeviceFrames();

}  // namespace host::music
