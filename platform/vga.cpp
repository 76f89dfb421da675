// The VGA: mode, video memory and the DAC with its index and data ports.
#include "platform/vga.h"

#include <cstring>

namespace platform::vga {
namespace {

// Both positions stay within 0..767. They are separate, so reading the palette does not disturb a
// write sequence in progress.
struct State {
  uint8_t mode = TextMode;
  std::array<uint8_t, 65536> memory{};
  Dac dac{};
  uint16_t writePos = 0;  // entry * 3 + component
  uint16_t readPos = 0;
  TextScreen text;
};

// The state is built on the first call, so code running during static initialisation can use it
// too.
State& Vga() {
  static State s;
  return s;
}

// The BIOS palette of mode 13h: 16 EGA colours, 16 greys, nine 24-hue rings, 8 black.
void LoadBiosPalette(Dac& dac) {
  static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                     {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                     {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Each row gives the five levels that the hue steps select. The rows come in threes that share a
  // peak: 63, then 28, then 16.
  static const uint8_t rings[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63},
                                      {45, 49, 54, 58, 63}, {0, 7, 14, 21, 28},
                                      {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},
                                      {11, 12, 13, 15, 16}};
  // Hue ring as steps 0 (low) .. 4 (high) of red, green, blue: blue, magenta, red, yellow,
  // green, cyan.
  static const uint8_t hue[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4},
                                     {4, 0, 3}, {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0},
                                     {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0},
                                     {1, 4, 0}, {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3},
                                     {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  // The loops below stop at entry 247 (32 + 9 * 24 = 248 entries), so this fill is what makes the
  // last eight black.
  dac.fill(0);
  for (int i = 0; i < 16; ++i) std::memcpy(&dac[i * 3], ega[i], 3);
  for (int i = 0; i < 16; ++i) dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = greys[i];
  // Entry 57 is ring 1, hue 1: steps 1, 0, 4 pick 39, 31, 63 from that ring's row.
  for (int r = 0; r < 9; ++r)
    for (int h = 0; h < 24; ++h)
      for (int c = 0; c < 3; ++c) dac[(32 + r * 24 + h) * 3 + c] = rings[r][hue[h][c]];
}

}  // namespace

TextScreen& Text() { return Vga().text; }

void ClearText() {
  TextScreen& t = Vga().text;
  t.cells.fill(' ');
  t.x = t.y = 0;
}

// Modes other than GraphMode leave the DAC as it was, and no mode change moves the DAC positions.
void SetMode(uint8_t mode) {
  State& s = Vga();
  s.mode = mode;
  s.memory.fill(0);
  if (mode == GraphMode) LoadBiosPalette(s.dac);
  ClearText();
}

uint8_t Mode() { return Vga().mode; }
// The pointer stays valid for the whole program: SetMode and Reset clear the array in place.
uint8_t* Memory() { return Vga().memory.data(); }
const Dac& DacEntries() { return Vga().dac; }

void WriteIndex(uint8_t index) { Vga().writePos = uint16_t(index * 3); }
void ReadIndex(uint8_t index) { Vga().readPos = uint16_t(index * 3); }

// After WriteIndex(5), three calls fill bytes 15, 16 and 17, and a fourth goes on to the red of
// entry 6. Past byte 767 the position wraps to entry 0.
void WriteData(uint8_t value) {
  State& s = Vga();
  s.dac[s.writePos] = value & 63;  // the DAC keeps 6 bits
  s.writePos = uint16_t((s.writePos + 1) % 768);
}

void WriteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  State& s = Vga();
  const uint16_t at = uint16_t(index * 3);
  s.dac[at] = red & 63;
  s.dac[at + 1] = green & 63;
  s.dac[at + 2] = blue & 63;
  // Leaves the position where three WriteData calls would: after entry 255, 768 wraps to 0.
  s.writePos = uint16_t((at + 3) % 768);
}

uint8_t ReadData() {
  State& s = Vga();
  const uint8_t v = s.dac[s.readPos];
  s.readPos = uint16_t((s.readPos + 1) % 768);
  return v;
}

namespace {

// The card's fields, written or read (a snapshot Writer or Reader) in one order.
template <class Archive>
void Fields(Archive& a, State& s) {
  a.Value(s.mode);
  a.Block(s.memory.data(), s.memory.size());
  a.Block(s.dac.data(), s.dac.size());
  a.Value(s.writePos);
  a.Value(s.readPos);
  a.Block(s.text.cells.data(), s.text.cells.size());
  a.Value(s.text.x);
  a.Value(s.text.y);
}

}  // namespace

void Save(snapshot::Writer& out) { Fields(out, Vga()); }

void Restore(snapshot::Reader& in) { Fields(in, Vga()); }

// Unlike SetMode, this also blanks the DAC and returns both positions to entry 0.
void Reset() {
  State& s = Vga();
  s.mode = TextMode;
  s.memory.fill(0);
  s.dac.fill(0);
  s.writePos = s.readPos = 0;
  ClearText();
}

}  // namespace platform::vga
