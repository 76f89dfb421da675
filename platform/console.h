// The console: an 80 x 25 text screen with a cursor, mirrored to standard output. In mode 13h
// text is drawn into video memory with our own 8 x 8 font (40 x 25 cells), as the BIOS does.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vga.h"

namespace platform::console {

inline constexpr int Columns = vga::TextColumns;
inline constexpr int Rows = vga::TextRows;

// Writes code page 437 bytes at the cursor. CR returns to column 0, LF moves down (scrolling at
// the bottom). On standard output CR LF becomes one line end and byte 91h is written as UTF-8 "æ".
void Write(std::string_view text);
// Write(text) then CR LF.
void WriteLn(std::string_view text = {});

// Cursor, 0-based column and row.
int CursorX();
int CursorY();
void SetCursor(int x, int y);

// Clears the text screen and homes the cursor (mode set does this).
void Clear();

// The text screen (the VGA's): one code page 437 byte per cell, row-major.
const std::array<uint8_t, Columns * Rows>& Screen();

// Everything written since the last TakeTranscript(), as it went to standard output (tests).
std::string TakeTranscript();
// Whether text is also written to standard output (on by default; tests turn it off).
void SetEcho(bool on);
// Whether that text goes to standard error instead (when an output of the run is standard output).
void EchoToStandardError(bool on);

// The font used in mode 13h and by the window's text screen: 8 bytes per character, bit 7 left.
const uint8_t* Glyph(uint8_t ch);

}  // namespace platform::console
