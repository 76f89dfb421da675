// Sending palettes to the DAC darkened or brightened, and reading the DAC back.
#include "display/palette.h"

#include "platform/ports.h"
#include "platform/vga.h"

namespace {

void SendEntry(int i, uint8_t r, uint8_t g, uint8_t b) {
  platform::vga::WriteEntry(uint8_t(i), r, g, b);  // every entry addressed by its index
}

}  // namespace

void FadePalette(Palette pal, uint16_t level, uint8_t first, uint8_t last) {
  if (first > last) return;
  for (int i = first; i <= last; ++i) {
    uint8_t c[3];
    for (int k = 0; k < 3; ++k) c[k] = uint8_t(uint16_t(pal[i * 3 + k] * level) / 64);  // 16-bit product
    SendEntry(i, c[0], c[1], c[2]);
  }
}

void BrightenPalette(Palette pal, uint16_t amount, uint8_t first, uint8_t last) {
  if (first > last) return;
  for (int i = first; i <= last; ++i) {
    uint8_t c[3];
    for (int k = 0; k < 3; ++k) {
      const uint8_t v = uint8_t(pal[i * 3 + k] + amount);  // modulo 256
      c[k] = v > 63 ? 63 : v;
    }
    SendEntry(i, c[0], c[1], c[2]);
  }
}

void ReadPalette(Palette& pal) {
  for (int i = 0; i < 256; ++i) {
    platform::OutPort(0x3C7, uint8_t(i));
    pal[i * 3] = platform::InPort(0x3C9);
    pal[i * 3 + 1] = platform::InPort(0x3C9);
    pal[i * 3 + 2] = platform::InPort(0x3C9);
  }
}
