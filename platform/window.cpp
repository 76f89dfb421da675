// The window frontend (SDL2): the machine's screen as a monitor shows it — the 80 x 25 text
// screen or mode 13h — at 4:3, scaled by nearest neighbour and letterboxed in a resizable window.
// Keys go to the BIOS keyboard buffer; F11 / Alt+Enter (fullscreen) and F12 (screenshot) are the
// port's own and never reach it.
#include "platform/window.h"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/aspect.h"
#include "platform/console.h"
#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/recorder.h"
#include "platform/vga.h"

namespace platform::window {
namespace {

constexpr int TextW = console::Columns * 8;  // 640 x 200: 8 x 8 cells
constexpr int TextH = console::Rows * 8;
constexpr uint8_t TextGrey = 0xAA;            // light grey on black
constexpr uint32_t BlinkMs = 267;             // cursor on / off, about as fast as the VGA's
constexpr uint32_t ClosingHoldMs = 2000;      // the last screen stays this long (or until a key)

struct State {
  bool videoInit = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* graph = nullptr;  // 320 x 200
  SDL_Texture* text = nullptr;   // 640 x 200
  SDL_Texture* shown = nullptr;  // the one on screen
  std::vector<uint8_t> graphRgb = std::vector<uint8_t>(320 * 200 * 3);
  std::vector<uint8_t> textRgb = std::vector<uint8_t>(TextW * TextH * 3);
  // What the text screen looked like when it was last shown.
  std::array<uint8_t, console::Columns * console::Rows> lastText{};
  int lastCursorX = -1, lastCursorY = -1;
  bool lastBlink = false;
  bool userClosed = false;  // closed from the window: no closing hold
};

State& Win() {
  static State s;
  return s;
}

bool BlinkOn() { return (SDL_GetTicks() / BlinkMs) % 2 == 0; }

// The text screen into textRgb: one 8 x 8 glyph per cell, the cursor an underline in the cell's
// last two rows.
void RenderText(State& s, bool cursorOn) {
  const auto& screen = console::Screen();
  std::fill(s.textRgb.begin(), s.textRgb.end(), uint8_t(0));
  for (int cy = 0; cy < console::Rows; ++cy)
    for (int cx = 0; cx < console::Columns; ++cx) {
      const uint8_t* g = console::Glyph(screen[cy * console::Columns + cx]);
      const bool cursor = cursorOn && cx == console::CursorX() && cy == console::CursorY();
      for (int r = 0; r < 8; ++r) {
        const uint8_t bits = (cursor && r >= 6) ? uint8_t(0xFF) : g[r];
        uint8_t* row = &s.textRgb[((cy * 8 + r) * TextW + cx * 8) * 3];
        for (int b = 0; b < 8; ++b)
          if (bits & (0x80 >> b)) row[b * 3] = row[b * 3 + 1] = row[b * 3 + 2] = TextGrey;
      }
    }
  s.lastText = screen;
  s.lastCursorX = console::CursorX();
  s.lastCursorY = console::CursorY();
  s.lastBlink = cursorOn;
}

bool TextChanged(const State& s) {
  return s.shown != s.text || s.lastText != console::Screen() || s.lastCursorX != console::CursorX() ||
         s.lastCursorY != console::CursorY() || s.lastBlink != BlinkOn();
}

// Draws the texture last shown, fitted at 4:3 with black bars.
void Draw(State& s) {
  if (!s.renderer) return;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(s.renderer, &w, &h);
  const aspect::Rect r = aspect::Fit(w, h);
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  if (s.shown) {
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(s.renderer, s.shown, nullptr, &dst);
  }
  SDL_RenderPresent(s.renderer);
}

void ToggleFullscreen(State& s) {
  const bool full = SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(s.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Draw(s);
}

// F12: the picture as the machine holds it (320 x 200, or the 640 x 200 text screen) as a PNG in
// the current directory, under the first free name.
void Screenshot(State& s) {
  const bool graph = vga::Mode() == vga::GraphMode;
  if (graph) frame::RenderRgb(s.graphRgb.data());
  else RenderText(s, false);
  namespace fs = std::filesystem;
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "q71-shot-%04d.png", n);
    std::error_code ec;
    if (fs::exists(name, ec)) continue;
    const bool ok = graph ? frame::WritePng(name, s.graphRgb.data(), 320, 200)
                          : frame::WritePng(name, s.textRgb.data(), TextW, TextH);
    std::fprintf(stderr, ok ? "demo: screenshot %s\n" : "demo: cannot write the screenshot %s\n", name);
    return;
  }
}

// BIOS scan codes of the extended keys (the character is 0).
uint8_t ExtendedScan(SDL_Keycode k) {
  if (k >= SDLK_F1 && k <= SDLK_F10) return uint8_t(59 + (k - SDLK_F1));
  switch (k) {
    case SDLK_UP: return 72;
    case SDLK_DOWN: return 80;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_HOME: return 71;
    case SDLK_END: return 79;
    case SDLK_PAGEUP: return 73;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    default: return 0;
  }
}

// Characters that come as key presses rather than text.
uint8_t ControlChar(SDL_Keycode k, uint16_t mod) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    default: break;
  }
  if ((mod & KMOD_CTRL) && k >= SDLK_a && k <= SDLK_z) return uint8_t(k - SDLK_a + 1);
  return 0;
}

void OnKey(State& s, const SDL_KeyboardEvent& e) {
  const SDL_Keycode k = e.keysym.sym;
  const uint16_t mod = e.keysym.mod;
  if (k == SDLK_F11 || ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
    if (!e.repeat) ToggleFullscreen(s);
    return;
  }
  if (k == SDLK_F12) {
    if (!e.repeat) Screenshot(s);
    return;
  }
  if ((mod & KMOD_CTRL) && k == SDLK_c) {  // as in the terminal: Ctrl+C ends the program
    s.userClosed = true;
    keyboard::RequestQuit(130);
    return;
  }
  if (const uint8_t scan = ExtendedScan(k)) {
    keyboard::PushKey(0, scan);
    return;
  }
  if (const uint8_t c = ControlChar(k, mod)) keyboard::PushKey(c);
}

// Printable characters arrive as text (UTF-8); the BIOS buffer takes ASCII.
void OnText(const char* utf8) {
  for (const char* p = utf8; *p; ++p) {
    const auto c = uint8_t(*p);
    if (c >= 0x20 && c < 0x7F) keyboard::PushKey(c);
  }
}

// One round of events; true when a key (not a port key) was pressed.
bool HandleEvents(State& s) {
  bool key = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        s.userClosed = true;
        keyboard::RequestQuit(0);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          s.userClosed = true;
          keyboard::RequestQuit(0);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          Draw(s);
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        const bool port = k == SDLK_F11 || k == SDLK_F12 || (e.key.keysym.mod & KMOD_ALT);
        OnKey(s, e.key);
        if (!port) key = true;
        break;
      }
      case SDL_TEXTINPUT:
        OnText(e.text.text);
        key = true;
        break;
      default: break;
    }
  }
  return key;
}

}  // namespace

bool Available() {
  State& s = Win();
  if (s.videoInit) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");  // the user chose a driver: trust it
  if (!(x11 && *x11) && !(wayland && *wayland) && !(driver && *driver)) return false;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C stays with the keyboard's handler
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  if (SDL_GetNumVideoDisplays() < 1) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  s.videoInit = true;
  return true;
}

bool Open(bool fullscreen) {
  State& s = Win();
  if (s.window) return true;
  if (!Available()) return false;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (fullscreen ? Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
  s.window = SDL_CreateWindow("Velkor-Tandemics Q71", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              960, 720, flags);
  if (!s.window) return false;
  SDL_SetWindowMinimumSize(s.window, 320, 240);
  s.renderer = SDL_CreateRenderer(s.window, -1, 0);  // no vsync: the frame end paces
  if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  if (s.renderer) {
    s.graph = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    s.text = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, TextW, TextH);
  }
  if (!s.graph || !s.text) {
    Close();
    return false;
  }
  SDL_SetTextureScaleMode(s.graph, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(s.text, SDL_ScaleModeNearest);
  SDL_StartTextInput();
  s.userClosed = false;
  s.shown = nullptr;
  Present();
  return true;
}

bool IsOpen() { return Win().window != nullptr; }

void Present() {
  State& s = Win();
  if (!s.renderer) return;
  if (vga::Mode() == vga::GraphMode) {
    frame::RenderRgb(s.graphRgb.data());
    SDL_UpdateTexture(s.graph, nullptr, s.graphRgb.data(), 320 * 3);
    s.shown = s.graph;
  } else {
    RenderText(s, BlinkOn());
    SDL_UpdateTexture(s.text, nullptr, s.textRgb.data(), TextW * 3);
    s.shown = s.text;
  }
  Draw(s);
}

void Pump() {
  State& s = Win();
  if (!s.window) return;
  HandleEvents(s);
  // While the program waits for a key, the text screen (and its cursor) still has to show.
  if (vga::Mode() != vga::GraphMode && TextChanged(s)) Present();
}

void Close() {
  State& s = Win();
  if (s.window && !s.userClosed) {
    // The closing text (or a last message) stays readable for a moment, or until a key.
    const Uint32 until = SDL_GetTicks() + ClosingHoldMs;
    Present();
    while (!SDL_TICKS_PASSED(SDL_GetTicks(), until) && !s.userClosed) {
      if (HandleEvents(s)) break;
      if (vga::Mode() != vga::GraphMode && TextChanged(s)) Present();
      SDL_Delay(10);
    }
  }
  if (s.text) SDL_DestroyTexture(s.text);
  if (s.graph) SDL_DestroyTexture(s.graph);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  s.text = s.graph = s.shown = nullptr;
  s.renderer = nullptr;
  s.window = nullptr;
  if (s.videoInit) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s.videoInit = false;
  }
}

}  // namespace platform::window
