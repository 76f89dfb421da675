// The window frontend (SDL2): the machine's screen as a monitor shows it — the 80 x 25 text
// screen or mode 13h — at 4:3, scaled by nearest neighbour and letterboxed in a resizable window.
// Keys go to the BIOS keyboard buffer; F11 / Alt+Enter (fullscreen) and F12 (screenshot) are the
// port's own and never reach it.
//
// Two ways to the display. With a hardware renderer the picture goes into a streaming texture
// and the GPU scales it. When the only renderer is a software one (a virtual display, no GPU),
// the picture is scaled once, straight into the window's own surface (X11 shared memory), and
// only its rectangle is sent: a software GL scaling a texture costs half a core at 70 fps.
// Either way a frame is drawn only when the picture changed since the last one shown.
#include "host/run/window.h"

#include <SDL.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/flash/flash.h"
#include "host/output/aspect.h"
#include "host/output/picture.h"
#include "host/output/recorder.h"
#include "host/sdl/display_watch.h"
#include "platform/keyboard.h"
#include "platform/quit.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace host::window {
namespace keyboard = platform::keyboard;
namespace vga = platform::vga;

namespace {

constexpr int TextW = picture::TextWidth;  // 640 x 200: 8 x 8 cells
constexpr int TextH = picture::TextHeight;
constexpr uint8_t TextGrey = picture::TextGrey;
constexpr uint32_t ClosingHoldMs = 2000;  // the last screen stays this long (or until a key)

struct State {
  bool videoInit = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // null: the picture goes to the window surface
  SDL_Texture* graph = nullptr;      // 320 x 200, ARGB8888
  SDL_Texture* text = nullptr;       // 640 x 200, ARGB8888
  SDL_Texture* shown = nullptr;      // the one on screen
  // The window surface way: the surface drawn last and the picture's place in it.
  SDL_Surface* surface = nullptr;
  int surfaceW = 0, surfaceH = 0;
  aspect::NearestScaler scaler;
  bool redraw = true;  // the whole window (bars too) wants drawing: opened, exposed, resized
  picture::ShownScreen screen;          // what is on screen: mode 13h or the text screen
  std::array<uint32_t, 256> palette{};  // in the pixel format of the texture or surface
  // Screenshots.
  std::vector<uint8_t> shotText = std::vector<uint8_t>(TextW * TextH);  // 0 black, 1 grey
  std::vector<uint8_t> graphRgb = std::vector<uint8_t>(320 * 200 * 3);
  std::vector<uint8_t> textRgb = std::vector<uint8_t>(TextW * TextH * 3);
  bool userClosed = false;     // closed from the window: no closing hold
  bool altLetterText = false;  // an Alt+letter went to the buffer: its text event is not a key
  bool pauseAsked = false;     // Pause or F9 toggles it
  bool skipping = false;       // the run skips ahead: the picture stays black
};

constexpr const char* Title = "Velkor-Tandemics Q71";

State& Win() {
  static State s;
  return s;
}

bool BlinkOn() { return picture::BlinkOn(SDL_GetTicks()); }

// The palette of the picture in a 32-bit pixel format: the DAC's 6-bit values widened to 8 bits
// (as the screenshots and recordings have them), or the text screen's black and grey.
void BuildPalette(State& s, bool graph, const SDL_PixelFormat* format) {
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0, g = 0, b = 0;
    if (graph) {
      const uint8_t* c = &s.screen.Dac()[size_t(i) * 3];
      r = picture::Widen(c[0]);
      g = picture::Widen(c[1]);
      b = picture::Widen(c[2]);
    } else if (i == 1) {
      r = g = b = TextGrey;
    }
    s.palette[size_t(i)] = format ? SDL_MapRGB(format, r, g, b)
                                  : 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  }
}

// The picture into the window surface, with pixels of equal size (aspect::EvenFit); the bars
// only when the whole window is drawn. False when the window has no usable surface.
bool DrawSurface(State& s, const uint8_t* src, int srcW, int srcH, bool graph) {
  SDL_Surface* surf = SDL_GetWindowSurface(s.window);
  if (!surf || surf->format->BytesPerPixel != 4) return false;
  const bool whole =
      s.redraw || surf != s.surface || surf->w != s.surfaceW || surf->h != s.surfaceH;
  const aspect::Rect r = aspect::EvenFit(surf->w, surf->h, srcW, srcH);
  BuildPalette(s, graph, surf->format);
  if (SDL_MUSTLOCK(surf) && SDL_LockSurface(surf) != 0) return false;
  if (whole) SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 0, 0, 0));
  if (r.w > 0 && r.h > 0) {
    s.scaler.Prepare(srcW, srcH, r.w, r.h);
    auto* pixels = static_cast<uint8_t*>(surf->pixels) + ptrdiff_t(r.y) * surf->pitch + r.x * 4;
    s.scaler.Draw(src, s.palette.data(), reinterpret_cast<uint32_t*>(pixels), surf->pitch / 4);
  }
  if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
  const SDL_Rect rect{r.x, r.y, r.w, r.h};
  if (whole) SDL_UpdateWindowSurface(s.window);
  else if (r.w > 0 && r.h > 0) SDL_UpdateWindowSurfaceRects(s.window, &rect, 1);
  s.surface = surf;
  s.surfaceW = surf->w;
  s.surfaceH = surf->h;
  s.redraw = false;
  return true;
}

// The picture into its streaming texture, one palette lookup per pixel.
void FillTexture(State& s, SDL_Texture* texture, const uint8_t* src, int srcW, int srcH,
                 bool graph) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  BuildPalette(s, graph, nullptr);
  s.scaler.Prepare(srcW, srcH, srcW, srcH);
  s.scaler.Draw(src, s.palette.data(), static_cast<uint32_t*>(pixels), pitch / 4);
  SDL_UnlockTexture(texture);
}

// Draws the texture last shown, with pixels of equal size (EvenFit) and black borders.
void Draw(State& s) {
  if (!s.renderer) return;
  int w = 0, h = 0, tw = 0, th = 0;
  SDL_GetRendererOutputSize(s.renderer, &w, &h);
  if (s.shown) SDL_QueryTexture(s.shown, nullptr, nullptr, &tw, &th);
  const aspect::Rect r = aspect::EvenFit(w, h, tw, th);
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  if (s.shown) {
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(s.renderer, s.shown, nullptr, &dst);
  }
  SDL_RenderPresent(s.renderer);
  s.redraw = false;
}

// Shows the machine's screen when it differs from what is on screen, or when the window wants
// drawing anyway.
void Show(State& s) {
  if (!s.window) return;
  // Nothing of a part skipped is shown; anything else as the flash limiter shows it.
  const bool changed = s.skipping && vga::Mode() == vga::GraphMode
                           ? s.screen.TakeBlack()
                           : s.screen.Take(flash::Memory(), flash::Dac(), BlinkOn());
  if (!changed && !s.redraw) return;
  const bool graph = s.screen.Graph();
  const uint8_t* src = graph ? s.screen.Memory() : s.screen.Text();
  const int srcW = graph ? 320 : TextW, srcH = graph ? 200 : TextH;
  if (!s.renderer) {
    DrawSurface(s, src, srcW, srcH, graph);
    return;
  }
  if (changed) {
    s.shown = graph ? s.graph : s.text;
    FillTexture(s, s.shown, src, srcW, srcH, graph);
  }
  Draw(s);
}

// The whole window again: after it was exposed, resized or switched to or from fullscreen.
void Redraw(State& s) {
  s.redraw = true;
  Show(s);
}

void ToggleFullscreen(State& s) {
  const bool full = SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(s.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Redraw(s);
}

// F12: the picture as the machine holds it (320 x 200, or the 640 x 200 text screen) as a PNG in
// the current directory, under the first free name.
void Screenshot(State& s) {
  const bool graph = vga::Mode() == vga::GraphMode;
  if (graph) {
    picture::RenderRgb(flash::Memory(), flash::Dac(), s.graphRgb.data());
  } else {
    picture::RenderText(s.shotText.data(), false);
    for (size_t p = 0; p < s.shotText.size(); ++p)
      s.textRgb[p * 3] = s.textRgb[p * 3 + 1] = s.textRgb[p * 3 + 2] =
          s.shotText[p] ? TextGrey : 0;
  }
  namespace fs = std::filesystem;
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "q71-shot-%04d.png", n);
    std::error_code ec;
    if (fs::exists(name, ec)) continue;
    std::string error;
    const bool ok = graph ? output::WritePng(name, s.graphRgb.data(), 320, 200, &error)
                          : output::WritePng(name, s.textRgb.data(), TextW, TextH, &error);
    platform::PortMessage(ok ? std::string("screenshot ") + name : error);  // the demo goes on
    return;
  }
}

// BIOS scan codes of the extended keys (the character is 0).
uint8_t ExtendedScan(SDL_Keycode k) {
  namespace scan = keyboard::scan;
  if (k >= SDLK_F1 && k <= SDLK_F10) return uint8_t(scan::F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_UP: return scan::Up;
    case SDLK_DOWN: return scan::Down;
    case SDLK_LEFT: return scan::Left;
    case SDLK_RIGHT: return scan::Right;
    case SDLK_HOME: return scan::Home;
    case SDLK_END: return scan::End;
    case SDLK_PAGEUP: return scan::PageUp;
    case SDLK_PAGEDOWN: return scan::PageDown;
    case SDLK_INSERT: return scan::Insert;
    case SDLK_DELETE: return scan::Delete;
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
  if (k == SDLK_PAUSE || k == SDLK_F9) {
    if (!e.repeat) s.pauseAsked = !s.pauseAsked;
    return;
  }
  if ((mod & KMOD_CTRL) && k == SDLK_c) {  // as in the terminal: Ctrl+C ends the program
    s.userClosed = true;
    platform::QuitBySignal(SIGINT);
    return;
  }
  if (const uint8_t scan = ExtendedScan(k)) {
    keyboard::PushKey(0, scan);
    return;
  }
  // Alt with a letter: 0 and the letter key's scan code; the text it may also bring is dropped.
  if ((mod & KMOD_ALT) && !(mod & KMOD_CTRL) && k >= SDLK_a && k <= SDLK_z) {
    keyboard::PushKey(0, keyboard::AltLetterScanCode(char(k)));
    s.altLetterText = true;
    return;
  }
  if (const uint8_t c = ControlChar(k, mod)) keyboard::PushKey(c);
}

// Printable characters arrive as text (UTF-8); the BIOS buffer takes ASCII.
void OnText(State& s, const char* utf8) {
  if (std::exchange(s.altLetterText, false) && (SDL_GetModState() & KMOD_ALT)) return;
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
        platform::RequestQuit(0);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          s.userClosed = true;
          platform::RequestQuit(0);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          Redraw(s);
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        const bool altLetter = k >= SDLK_a && k <= SDLK_z && !(e.key.keysym.mod & KMOD_CTRL);
        const bool port = k == SDLK_F11 || k == SDLK_F12 || k == SDLK_PAUSE || k == SDLK_F9 ||
                          ((e.key.keysym.mod & KMOD_ALT) && !altLetter);
        s.altLetterText = false;
        OnKey(s, e.key);
        if (!port) key = true;
        break;
      }
      case SDL_TEXTINPUT:
        OnText(s, e.text.text);
        key = true;
        break;
      default: break;
    }
  }
  return key;
}

// True when the renderer draws on the CPU: SDL's software renderer, or GL on one of Mesa's
// software rasterisers (what a virtual display without a GPU offers).
bool SoftwareRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (!std::string_view(info.name).starts_with("opengl")) return false;
  // The renderer's GL context is current on this thread once the renderer exists.
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const std::string_view gl(reinterpret_cast<const char*>(name));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (gl.find(soft) != std::string_view::npos) return true;
  return false;
}

// A hardware renderer with two streaming textures, or else the window surface, or else whatever
// renderer there is. No vsync: the frame end paces.
bool ChooseWay(State& s) {
  s.renderer = SDL_CreateRenderer(s.window, -1, 0);
  if (!s.renderer || SoftwareRenderer(s.renderer)) {
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    s.renderer = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the X11 image itself, not a texture
    const SDL_Surface* surf = SDL_GetWindowSurface(s.window);
    if (surf && surf->format->BytesPerPixel == 4) return true;
    s.renderer = SDL_CreateRenderer(s.window, -1, 0);  // no such surface (Wayland): a renderer
    if (!s.renderer) return false;
  }
  for (SDL_Texture** t : {&s.graph, &s.text}) {
    *t = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                           t == &s.graph ? 320 : TextW, TextH);
    if (!*t) return false;
    SDL_SetTextureScaleMode(*t, SDL_ScaleModeNearest);
  }
  return true;
}

// True when the SDL_VIDEODRIVER list (names split by commas, any case, as SDL reads it) names
// the driver.
bool Asked(const char* list, std::string_view driver) {
  for (std::string_view rest = list ? list : ""; !rest.empty();) {
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (name.size() == driver.size() &&
        SDL_strncasecmp(name.data(), driver.data(), name.size()) == 0)
      return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

}  // namespace

bool Available() {
  State& s = Win();
  if (s.videoInit) return true;
  const char* driver = std::getenv("SDL_VIDEODRIVER");  // the user chose a driver: trust it
#if defined(_WIN32)
  // Windows always has its desktop (SDL's own driver), unless the driver named is another.
#else
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland) && !(driver && *driver)) return false;
#endif
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C stays with the keyboard's handler
#if !defined(_WIN32)
  if (!(driver && *driver)) {  // only the kinds of display the environment names
    const std::string kinds = std::string(x11 && *x11 ? "x11," : "") + (wayland && *wayland ? "wayland" : "");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, kinds.c_str());
  }
#endif
  WatchDisplay();  // from here on a lost display ends the program
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // A display that does not open (no server there, or one the user may not use) makes SDL fall
  // back to a driver with no screen: a window nobody sees. Those count only when asked for.
  const std::string_view chosen = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const bool unseen = chosen == "offscreen" || chosen == "dummy";
  if ((unseen && !Asked(driver, chosen)) || SDL_GetNumVideoDisplays() < 1) {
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
  s.window =
      SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, flags);
  if (!s.window) return false;
  SDL_SetWindowMinimumSize(s.window, 320, 240);
  if (!ChooseWay(s)) {
    Close();
    return false;
  }
  SDL_StartTextInput();
  s.userClosed = false;
  s.pauseAsked = false;
  s.shown = nullptr;
  s.surface = nullptr;
  s.screen.Forget();
  Redraw(s);
  return true;
}

bool IsOpen() { return Win().window != nullptr; }

void Present() { Show(Win()); }

void Pump() {
  State& s = Win();
  if (!s.window) return;
  HandleEvents(s);
  // While the program waits for a key, the text screen (and its cursor) still has to show.
  if (vga::Mode() != vga::GraphMode) Show(s);
}

bool PauseAsked() { return Win().pauseAsked; }

void SetStatus(Status status) {
  State& s = Win();
  s.skipping = status == Status::Skipping;
  if (!s.window) return;
  std::string title = Title;
  if (status == Status::Paused) title += " (paused: Pause or F9 goes on)";
  if (status == Status::Skipping) title += " (skipping ahead)";
  SDL_SetWindowTitle(s.window, title.c_str());
}

void WaitPaused() {
  State& s = Win();
  if (!s.window) return;
  HandleEvents(s);
  Show(s);
  SDL_Delay(10);
}

void Close() {
  State& s = Win();
  if (s.window && !s.userClosed && !platform::QuitSignal()) {
    // The closing text (or a last message) stays readable for a moment, or until a key.
    const Uint32 until = SDL_GetTicks() + ClosingHoldMs;
    Show(s);
    while (!SDL_TICKS_PASSED(SDL_GetTicks(), until) && !s.userClosed) {
      if (HandleEvents(s)) break;
      Show(s);
      SDL_Delay(10);
    }
  }
  if (s.text) SDL_DestroyTexture(s.text);
  if (s.graph) SDL_DestroyTexture(s.graph);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);  // frees its surface too
  s.text = s.graph = s.shown = nullptr;
  s.renderer = nullptr;
  s.surface = nullptr;
  s.window = nullptr;
  if (s.videoInit) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s.videoInit = false;
  }
}

}  // namespace host::window
