// The page frontend: the machine's screen — the 80 x 25 text screen or mode 13h — drawn into the
// page's canvas (web/q71.js scales it to 4:3, sharply, filling the window), keys from the page
// into the BIOS keyboard buffer. It stands for the native window: the same picture, drawn only
// when it changed, and the same keys. The page owns fullscreen (F11 or its button).
#include "host/run/window.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/flash/flash.h"
#include "host/output/picture.h"
#include "host/run/run.h"
#include "host/web/page.h"
#include "platform/console.h"
#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/music.h"
#include "platform/quit.h"
#include "platform/vga.h"

// The page's side (web/q71.js).
EM_JS(int, q71_has_screen, (), { return Module.page && Module.page.hasScreen() ? 1 : 0; });
EM_JS(void, q71_screen_open, (int fullscreen), { Module.page.screenOpen(!!fullscreen); });
EM_JS(void, q71_screen_close, (), { Module.page.screenClose(); });
EM_JS(void, q71_screen_draw, (const uint8_t* rgba, int width, int height),
      { Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });
// The characters of the console, for the page to read (80 x 25, one byte each).
EM_JS(void, q71_screen_text, (const uint8_t* chars, int n),
      { Module.page.screenText(HEAPU8.subarray(chars, chars + n)); });
// Where the music is (what the page reports).
EM_JS(void, q71_report, (int heard, int order, int row, double frames, const char* scene),
      { Module.page.report(!!heard, order, row, frames, UTF8ToString(scene)); });
// The next key typed on the page: character + 256 * scan code, -1 for none, -2 when the page
// asks the program to end (Ctrl+C, as in the native window).
EM_JS(int, q71_next_key, (), { return Module.page ? Module.page.nextKey() : -1; });
EM_JS(int, q71_pause_asked, (), { return Module.page && Module.page.pauseAsked() ? 1 : 0; });
// Waits in the browser until the page has something for the program (a key, the pause's end)
// or `ms` have passed, whichever comes first.
EM_ASYNC_JS(void, q71_wait_input, (int ms), {
  await new Promise((resolve) => {
    if (Module.page) Module.page.waitInput(ms, resolve);
    else setTimeout(resolve, ms);
  });
});
EM_JS(void, q71_set_status, (int status), {
  if (Module.page) Module.page.setStatus(status);
});

namespace host::window {
namespace keyboard = platform::keyboard;
namespace vga = platform::vga;
namespace console = platform::console;
namespace music = platform::music;

void ShowLast();

namespace {

constexpr int TextW = picture::TextWidth;  // 640 x 200: 8 x 8 cells
constexpr int TextH = picture::TextHeight;
constexpr uint8_t TextGrey = picture::TextGrey;
constexpr double TurnMs = 30;          // the browser gets its turn at least this often
constexpr double HeadlessDrawMs = 50;  // a fixed-step run on the page shows a frame so often

struct State {
  bool open = false;
  picture::ShownScreen screen;  // what the page shows: mode 13h or the text screen
  std::array<uint8_t, console::Columns * console::Rows> toldText{};  // what the page was told
  std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(TextW) * TextH * 4);
  double headlessShown = 0;
};

// Never destroyed: the screen a run ended on is drawn once more at exit (q71_watch_headless),
// after the static objects are gone.
State& Page() {
  static State* s = new State;
  return *s;
}

bool BlinkOn() { return picture::BlinkOn(emscripten_get_now()); }

// Asleep in the browser until the page has something for the program or `ms` have passed: the
// browser has had its turn.
void WaitInput(double ms) {
  q71_wait_input(int(ms));
  web::Yielded();
}

void Put(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = 0xFF;
}

// Mode 13h shown as RGBA: the DAC's 6-bit values widened to 8 bits, as the recordings have them.
void DrawGraph(State& s) {
  const std::array<uint8_t, 768> wide = picture::WideDac(s.screen.Dac());
  const uint8_t* memory = s.screen.Memory();
  for (int p = 0; p < 64000; ++p) {
    const uint8_t* c = &wide[size_t(memory[p]) * 3];
    Put(&s.rgba[size_t(p) * 4], c[0], c[1], c[2]);
  }
  q71_screen_draw(s.rgba.data(), 320, 200);
}

// The text screen shown as RGBA.
void DrawText(State& s) {
  const uint8_t* text = s.screen.Text();
  for (size_t p = 0; p < size_t(TextW) * TextH; ++p) {
    const uint8_t v = text[p] ? TextGrey : 0;
    Put(&s.rgba[p * 4], v, v, v);
  }
  q71_screen_draw(s.rgba.data(), TextW, TextH);
}

// Draws the machine's screen when it differs from what the page shows; tells the page the
// console's characters when they changed (in mode 13h too, where the BIOS draws them).
void Show(State& s, bool always = false) {
  if (s.toldText != console::Screen()) {
    s.toldText = console::Screen();
    q71_screen_text(s.toldText.data(), int(s.toldText.size()));
  }
  // As the flash limiter shows it.
  if (!s.screen.Take(flash::Memory(), flash::Dac(), BlinkOn()) && !always) return;
  if (s.screen.Graph())
    DrawGraph(s);
  else
    DrawText(s);
}

void TakeKeys() {
  for (int k = q71_next_key(); k != -1; k = q71_next_key()) {
    if (k == -2)
      platform::RequestQuit(130);
    else
      keyboard::PushKey(uint8_t(k & 0xFF), uint8_t(k >> 8));
  }
}

// A fixed-step run on the page: nothing paces it, so it gives the browser its turn itself and
// shows a frame now and then.
void WatchHeadless(const char*) {
  State& s = Page();
  if (emscripten_get_now() - s.headlessShown < HeadlessDrawMs) return;
  Show(s, true);
  web::Yield();
  s.headlessShown = emscripten_get_now();
}

}  // namespace

void ShowLast() { Show(Page(), true); }

bool Available() { return q71_has_screen() != 0; }

// The key wait: asleep in the browser until a key comes, the cursor blinks, or the sound is
// short of frames.
void WaitKey() {
  double ms = picture::BlinkMs - std::fmod(emscripten_get_now(), picture::BlinkMs) + 1;
  if (web::AudioOpen()) ms = std::min(ms, 40.0);
  WaitInput(ms);
}

bool Open(bool fullscreen) {
  State& s = Page();
  if (!Available()) return false;
  keyboard::SetEventWait(&WaitKey);
  q71_screen_open(fullscreen ? 1 : 0);
  s.open = true;
  s.screen.Forget();
  Show(s);
  return true;
}

bool IsOpen() { return Page().open; }

void Present() {
  if (Page().open) Show(Page());
}

void Pump() {
  State& s = Page();
  if (!s.open) return;
  TakeKeys();
  web::FeedAudio();
  const bool heard = music::Heard();
  q71_report(heard, music::Order(), music::Row(), double(run::FrameCount()),
             platform::frame::Scene());
  // While the program waits for a key, the text screen (and its cursor) still has to show.
  if (vga::Mode() != vga::GraphMode) Show(s);
  // A frame loop that never sleeps (a machine too slow for the frame rate) still lets the page
  // breathe.
  if (web::SinceYield() > TurnMs) web::Yield();
}

// The last screen — the closing text, or a message — stays on the page.
void Close() {
  State& s = Page();
  if (!s.open) return;
  Show(s);
  q71_screen_close();
  keyboard::SetEventWait(nullptr);
  s.open = false;
}

// Pause or F9 on the page (the page's keys) asks for the pause and its end; the page's title
// and status line say that it is paused.
bool PauseAsked() { return Page().open && q71_pause_asked(); }
void SetStatus(Status status) {
  q71_set_status(status == Status::Paused ? 1 : status == Status::Skipping ? 2 : 0);
}
void WaitPaused() {
  WaitInput(1000);  // the pause's end or a key wakes the program
  TakeKeys();  // keys typed while paused reach the demo, as in the native window; Ctrl+C ends
  Show(Page());
}

}  // namespace host::window

// Called by the page before a fixed-step run it shows (the URL parameter headless=1).
extern "C" EMSCRIPTEN_KEEPALIVE void q71_watch_headless() {
  host::run::SetFrameObserver(&host::window::WatchHeadless);
  std::atexit([] { host::window::ShowLast(); });  // the screen the run ended on stays
}
