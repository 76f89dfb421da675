// The machine's picture for the eye.
#include "host/output/picture.h"

#include <algorithm>
#include <cstring>

namespace host::picture {
namespace console = platform::console;
namespace vga = platform::vga;

std::array<uint8_t, 768> WideDac(const vga::Dac& dac) {
  std::array<uint8_t, 768> wide;
  // Rounds to the nearest value: 32 gives (8160 + 31) / 63 = 130.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = Widen(dac[i]);
  return wide;
}

void RenderRgb(const uint8_t* memory, const vga::Dac& dac, uint8_t* rgb) {
  if (vga::Mode() != vga::GraphMode) {
    std::fill(rgb, rgb + 320 * 200 * 3, uint8_t(0));
    return;
  }
  // Widened once per picture, so the pixel loop only looks values up.
  const std::array<uint8_t, 768> wide = WideDac(dac);
  for (int p = 0; p < 64000; ++p) {
    // A pixel byte is an entry number, three components apiece: 255 reads wide[765] to wide[767],
    // the table's last.
    const uint8_t* c = &wide[size_t(memory[p]) * 3];
    rgb[p * 3] = c[0];
    rgb[p * 3 + 1] = c[1];
    rgb[p * 3 + 2] = c[2];
  }
}

void RenderText(uint8_t* pixels, bool cursorOn) {
  const auto& screen = console::Screen();
  for (int cy = 0; cy < console::Rows; ++cy)
    for (int cx = 0; cx < console::Columns; ++cx) {
      const uint8_t* g = console::Glyph(screen[size_t(cy * console::Columns + cx)]);
      const bool cursor = cursorOn && cx == console::CursorX() && cy == console::CursorY();
      for (int r = 0; r < 8; ++r) {
        // The cursor replaces the glyph's rows 6 and 7, hiding any descender there.
        const uint8_t bits = (cursor && r >= 6) ? uint8_t(0xFF) : g[r];
        uint8_t* row = &pixels[(cy * 8 + r) * TextWidth + cx * 8];
        // Bit 7 is the leftmost pixel: 0x81 lights the first and last. Zeros are stored too, so
        // old pixels need no clearing.
        for (int b = 0; b < 8; ++b) row[b] = (bits >> (7 - b)) & 1;
      }
    }
}

bool BlinkOn(double ms) { return int64_t(ms / BlinkMs) % 2 == 0; }

bool ShownScreen::GraphChanged(const uint8_t* memory, const vga::Dac& dac) const {
  return !graph_ || dac_ != dac || std::memcmp(memory_.data(), memory, memory_.size()) != 0;
}

bool ShownScreen::TextChanged(bool cursorOn) const {
  return graph_ || chars_ != console::Screen() || cursorX_ != console::CursorX() ||
         cursorY_ != console::CursorY() || cursorOn_ != cursorOn;
}

bool ShownScreen::Take(const uint8_t* memory, const vga::Dac& dac, bool cursorOn) {
  const bool graph = vga::Mode() == vga::GraphMode;
  if (known_ && !(graph ? GraphChanged(memory, dac) : TextChanged(cursorOn))) return false;
  if (graph) {
    std::memcpy(memory_.data(), memory, memory_.size());
    dac_ = dac;
  } else {
    RenderText(text_.data(), cursorOn);
    chars_ = console::Screen();
    cursorX_ = console::CursorX();
    cursorY_ = console::CursorY();
    cursorOn_ = cursorOn;
  }
  known_ = true;
  graph_ = graph;
  black_ = false;
  return true;
}

bool ShownScreen::TakeBlack() {
  if (known_ && graph_ && black_) return false;
  std::fill(memory_.begin(), memory_.end(), uint8_t(0));
  dac_ = vga::Dac{};
  known_ = graph_ = black_ = true;
  return true;
}

void ShownScreen::Forget() {
  known_ = false;
  black_ = false;
}

}  // namespace host::picture
