// The progress line of a headless recording: music position, frames, elapsed and time left, on
// standard error, rewritten in place.
#pragma once
#include <cstdint>
#include <string>

namespace host::progress {

inline constexpr int SongOrders = 40;  // the song's order positions; 255 = ended

// How far through the song a position is, 0..1 (an ended song is 1).
double SongFraction(uint8_t order, uint8_t row);

// One progress line (no line end). `fraction` is how far the run is, `elapsed` wall seconds.
std::string Line(double fraction, uint8_t order, uint64_t frames, double elapsed);

// Rewrites the line, at most a few times a second; the fraction never goes back. Once the song has
// ended or stopped playing (after it had played) the line is finished.
void Update(uint64_t frames, uint8_t order, uint8_t row, bool playing);
// Ends the line (a last update, then a line end) when one was shown.
void Done();

}  // namespace host::progress
