// The machine's picture for the eye: the DAC's 6-bit values widened to 8 bits, mode 13h made
// into RGB through them, the text screen drawn with the console's font, and the screen a
// frontend shows (drawn again only when it changed).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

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

// The cursor blinks on and off every BlinkMs, about as fast as the VGA's: on in the first half
// of each period of this clock time (milliseconds).
inline constexpr double BlinkMs = 267;
bool BlinkOn(double ms);

// What a frontend has on screen: mode 13h (video memory and DAC, as the frontend was given
// them) or the text screen (its characters, the cursor, the blink), so that it draws a frame only
// when the machine's screen differs from the one it shows.
class ShownScreen {
 public:
  // Takes the machine's screen when it differs from the one shown: in mode 13h these 64000 bytes
  // of video memory and this DAC, in text mode the text screen with the cursor on or off. True
  // when it took it (and the frontend draws it).
  bool Take(const uint8_t* memory, const platform::vga::Dac& dac, bool cursorOn);
  // Takes a black mode 13h picture (a part of the run skipped unseen); true when it was not the
  // one shown.
  bool TakeBlack();
  // Nothing counts as shown: the next Take takes the screen (a window opened anew).
  void Forget();

  // Mode 13h, else the text screen.
  bool Graph() const { return graph_; }
  // Mode 13h: 320 x 200 bytes of video memory and the DAC.
  const uint8_t* Memory() const { return memory_.data(); }
  const platform::vga::Dac& Dac() const { return dac_; }
  // The text screen as RenderText draws it (TextWidth x TextHeight, 1 where the grey is lit).
  const uint8_t* Text() const { return text_.data(); }

 private:
  bool GraphChanged(const uint8_t* memory, const platform::vga::Dac& dac) const;
  bool TextChanged(bool cursorOn) const;
  bool known_ = false;  // something was taken since the last Forget
  bool graph_ = false;
  bool black_ = false;  // what is shown is TakeBlack's picture
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(64000);
  platform::vga::Dac dac_{};
  std::vector<uint8_t> text_ = std::vector<uint8_t>(size_t(TextWidth) * TextHeight);
  std::array<uint8_t, platform::console::Columns * platform::console::Rows> chars_{};
  int cursorX_ = -1, cursorY_ = -1;
  bool cursorOn_ = false;
};

}  // namespace host::picture
