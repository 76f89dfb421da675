// Palettes of 6-bit DAC values and the three operations that send or read them.
#pragma once
#include <array>
#include <cstdint>

// 256 x (red, green, blue), each 0..63.
using Palette = std::array<uint8_t, 768>;

// Entries First..Last, each component * Level / 64 (16-bit product).
void FadePalette(Palette pal, uint16_t level, uint8_t first, uint8_t last);
// Entries First..Last, Amount added to each component (mod 256), capped at 63.
void BrightenPalette(Palette pal, uint16_t amount, uint8_t first, uint8_t last);
// All 256 DAC entries.
void ReadPalette(Palette& pal);
