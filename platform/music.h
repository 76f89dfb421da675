// The music backend: a tracker module played by libopenmpt, heard through SDL audio in a window
// run, rendered in step with the fixed-step clock in a headless run.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::music {

// What an output device stands for (from the driver file).
struct Format {
  uint32_t rate = 44100;   // samples per second
  uint8_t bits = 16;       // 8 or 16
  uint8_t channels = 2;    // 1 or 2
};

// Opens the output: returns 0, or 6 when the audio device cannot be opened. With the fixed-step
// clock no device is opened: Pump renders in step with the clock instead. bufferFrames is the
// device buffer in sample frames (a window run).
int OpenOutput(const Format& format, uint32_t bufferFrames);
void CloseOutput();
// A run that began on the fixed-step clock goes on in real time: opens the audio device, which
// plays on from the stream's present position. False when the device cannot be opened (the
// music then goes on unheard, in step with the clock).
bool GoLive();
// Pauses (true) and resumes the device; the heard position stands still meanwhile.
void Hold(bool on);
bool OutputOpen();

// Loads a module from memory. 0 = loaded; 1 = corrupt / unknown to the library; 4 = out of memory.
// header: the file's own 157 bytes for a GDM file, otherwise made from the channel count
// (bytes 82..113 counted from 1, offsets 81..112, the channel table, FFh = not used).
int Load(const uint8_t* data, size_t size, std::array<uint8_t, 157>& header);
void Unload();

// Starts and stops playback from order 0, row 0; plays once, no looping.
void Play();
void Stop();

// Position of the sound being heard; order 255 once the song has ended. 0, 0 with no music.
uint8_t Order();
uint8_t Row();
// Whether the music has a position being heard (false before playback and after Stop).
bool Heard();
// The position heard when playback last stopped (0, 0 before).
void StoppedAt(uint8_t& order, uint8_t& row);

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

}  // namespace platform::music
