// The VGA adapter: text mode 3 or graphics mode 13h, 64 KiB of video memory at A000h, the DAC.
#pragma once
#include <array>
#include <cstdint>

#include "platform/snapshot.h"

namespace platform::vga {

inline constexpr uint8_t TextMode = 0x03;
inline constexpr uint8_t GraphMode = 0x13;

// BIOS set mode: clears video memory and the text screen; mode 13h loads the BIOS palette.
void SetMode(uint8_t mode);
uint8_t Mode();

// The 65536 bytes of video memory; the visible picture is the first 64000 in mode 13h.
uint8_t* Memory();

// The text screen: 80 x 25 cells of one code page 437 byte each, row-major, and the cursor
// (0-based column and row). A mode set fills it with spaces and homes the cursor.
inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;
struct TextScreen {
  std::array<uint8_t, TextColumns * TextRows> cells{};
  int x = 0;
  int y = 0;
};
TextScreen& Text();
void ClearText();

// The 256 DAC entries, red, green, blue, 6-bit values.
using Dac = std::array<uint8_t, 768>;
const Dac& DacEntries();

// The DAC ports: 3C8h write index, 3C7h read index, 3C9h data with auto-advance.
void WriteIndex(uint8_t index);
void ReadIndex(uint8_t index);
void WriteData(uint8_t value);
// One whole entry: the same as the index written to 0x3C8, then the three components to 0x3C9.
void WriteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
uint8_t ReadData();

// Mode, video memory, the DAC with its port positions and the text screen (a saved state).
void Save(snapshot::Writer& out);
void Restore(snapshot::Reader& in);

// Back to power-on state (tests).
void Reset();

}  // namespace platform::vga
