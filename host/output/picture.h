// The machine's picture for the eye: the DAC's 6-bit values widened to 8 bits, mode 13h made
// into RGB through them, and the text screen drawn with the console's font.
#pragma once
#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/vga.h"

namespace host::picture {

// A 6-bit DAC value widened to 8 bits (0 stays 0, 63 becomes 255).
constexpr uint8_t Widen(int value) { return uint8_t((value * 255 + 31) / 63); }
// Every component of the 256 entries widened.
std::array<uint8_t, 768> WideDac(const platform::vga::Dac& dac);

// Mode 13h as 8-bit RGB (320 x 200 x 3) from these 64000 bytes of video memory and this DAC;
// black in text mode.
void RenderRgb(const uint8_t* memory, const platform::vga::Dac& dac, uint8_t* rgb);

// The text screen, 8 x 8 pixels a cell: 640 x 200 bytes, 1 where the grey is lit, 0 for black.
// The cursor, when on, is an underline in its cell's last two rows.
inline constexpr int TextWidth = platform::console::Columns * 8;
inline constexpr int TextHeight = platform::console::Rows * 8;
inline constexpr uint8_t TextGrey = 0xAA;  // light grey on black
void RenderText(uint8_t* pixels, bool cursorOn);

}  // namespace host::picture
