// Console text: the 80 x 25 text screen, the BIOS teletype in mode 13h, and standard output.
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/quit.h"
#include "platform/vga.h"

namespace platform::console {
namespace {

struct State {
  bool echo = true;
  std::FILE* out = stdout;  // where the echo goes
  std::string transcript;
};

State& Con() {
  static State s;
  return s;
}

// Colour of teletype text in mode 13h (bright white of the BIOS palette).
constexpr uint8_t GraphTextColour = 15;
constexpr int GraphColumns = 40;

void Mirror(uint8_t c) {
  State& s = Con();
  const char* out = nullptr;
  char one[2] = {char(c), 0};
  switch (c) {
    case '\r': return;  // CR LF is one line end on standard output
    case 0x91: out = "\xC3\xA6"; break;  // æ
    case 0x92: out = "\xC3\x86"; break;  // Æ
    default: out = (c < 0x80) ? one : "?"; break;
  }
  s.transcript += out;
  if (s.echo) std::fputs(out, s.out);
}

void DrawGraphChar(int cx, int cy, uint8_t c) {
  uint8_t* mem = vga::Memory();
  const uint8_t* g = Glyph(c);
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 8; ++b) {
      const int off = (cy * 8 + r) * 320 + cx * 8 + b;
      mem[off] = (g[r] & (0x80 >> b)) ? GraphTextColour : 0;
    }
}

void ScrollUp() {
  vga::TextScreen& s = vga::Text();
  if (vga::Mode() == vga::GraphMode) {
    uint8_t* mem = vga::Memory();
    std::memmove(mem, mem + 320 * 8, 320 * 192);
    std::memset(mem + 320 * 192, 0, 320 * 8);
  }
  std::memmove(s.cells.data(), s.cells.data() + Columns, Columns * (Rows - 1));
  std::memset(s.cells.data() + Columns * (Rows - 1), ' ', Columns);
}

void Put(uint8_t c) {
  vga::TextScreen& s = vga::Text();
  const int cols = vga::Mode() == vga::GraphMode ? GraphColumns : Columns;
  Mirror(c);
  if (c == '\r') {
    s.x = 0;
    return;
  }
  if (c == '\n') {
    if (++s.y >= Rows) {
      ScrollUp();
      s.y = Rows - 1;
    }
    return;
  }
  if (vga::Mode() == vga::GraphMode) DrawGraphChar(s.x, s.y, c);
  s.cells[s.y * Columns + s.x] = c;
  if (++s.x >= cols) {
    s.x = 0;
    if (++s.y >= Rows) {
      ScrollUp();
      s.y = Rows - 1;
    }
  }
}

}  // namespace

void Write(std::string_view text) {
  for (char c : text) Put(uint8_t(c));
  if (!Con().echo) return;
  std::FILE* out = Con().out;
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return;
  // A user who cannot see the text is told on standard error, and the run ends.
  const int error = errno ? errno : EIO;
  Con().echo = false;
  std::clearerr(out);
  OutputFailed(std::string("cannot write to standard ") + (out == stdout ? "output: " : "error: ") +
               std::strerror(error));
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void EchoToStandardError(bool on) { Con().out = on ? stderr : stdout; }

int CursorX() { return vga::Text().x; }
int CursorY() { return vga::Text().y; }

void SetCursor(int x, int y) {
  vga::TextScreen& s = vga::Text();
  s.x = x < 0 ? 0 : (x >= Columns ? Columns - 1 : x);
  s.y = y < 0 ? 0 : (y >= Rows ? Rows - 1 : y);
}

void Clear() { vga::ClearText(); }

const std::array<uint8_t, Columns * Rows>& Screen() { return vga::Text().cells; }

std::string TakeTranscript() {
  std::string t;
  t.swap(Con().transcript);
  return t;
}

void SetEcho(bool on) { Con().echo = on; }

}  // namespace platform::console
