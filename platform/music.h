// The music device the sound kit plays through: a tracker module, loaded, played and followed
// by its position. The host's music backend (host/music/) supplies it, and the run's controls of
// the device (host/music/music.h).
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

// Loads a module from memory. 0 = loaded; 1 = corrupt / unknown to the library; 4 = out of memory.
// header: the file's own 157 bytes for a GDM file, otherwise made from the channel count
// (bytes 82..113 counted from 1, offsets 81..112, the channel table, FFh = not used).
int Load(const uint8_t* data, size_t size, std::array<uint8_t, 157>& header);
void Unload();

// Starts and stops playback from order 0, row 0; plays once, no looping.
void Play();
void Stop();

// The clock has been set ahead (a saved state restored): the song goes on from the clock's time,
// at the position and with the sound it has there when it plays all along.
void Resume();

// Position of the sound being heard; order 255 once the song has ended. 0, 0 with no music.
uint8_t Order();
uint8_t Row();
// Whether the music has a position being heard (false before playback and after Stop).
bool Heard();
// The position heard when playback last stopped (0, 0 before).
void StoppedAt(uint8_t& order, uint8_t& row);

}  // namespace platform::music
