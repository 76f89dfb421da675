// The sound output device under the music backend: it pulls the output stream, interleaved
// 16-bit samples, from a fill function, and says which frame of that stream is being heard.
#pragma once
#include <cstdint>

namespace host::audio {

// Called with the next `frames` frames of the output stream to write into `out`.
using Fill = void (*)(int16_t* out, uint32_t frames);

// Opens the device at `rate` with 1 or 2 channels and a buffer near `bufferFrames`; gives the
// buffer it has in `deviceFrames`. False when there is no device to open; a frontend may open a
// silent one instead, which takes the stream at `rate` by the clock (the SDL one does).
bool Open(uint32_t rate, uint8_t channels, uint32_t bufferFrames, Fill fill,
          uint32_t& deviceFrames);
void Close();

// Holds the fill function off while the caller changes what it reads (nests with nothing).
void Lock();
void Unlock();

// Pause: the device stops pulling and the frame heard stands until it goes on again.
void Hold(bool on);

// The frame of the output stream (counted from Open) being heard now.
uint64_t HeardFrame();

}  // namespace host::audio
