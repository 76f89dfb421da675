// The X server going away, through libX11's own handlers (SDL has loaded the library: found by
// dlopen, so there is no link to it). Kept apart: Xlib's headers define names (Status, None, Bool)
// the window's code uses.
#include "host/sdl/display_watch.h"

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <dlfcn.h>
#endif

#include <atomic>

namespace host::window {
#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

std::atomic<bool> lost{false};

int OnIOError(Display*) {
  lost = true;
  return 0;
}

void OnIOErrorExit(Display*, void*) { lost = true; }  // returns: Xlib gives up the display

}  // namespace

void WatchDisplay(SDL_Window* window) {
  lost = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using IOHandler = int (*)(Display*);
  using SetIO = IOHandler (*)(IOHandler);
  using ExitHandler = void (*)(Display*, void*);
  using SetExit = void (*)(Display*, ExitHandler, void*);
  const auto setIO = reinterpret_cast<SetIO>(dlsym(x11, "XSetIOErrorHandler"));
  const auto setExit = reinterpret_cast<SetExit>(dlsym(x11, "XSetIOErrorExitHandler"));  // libX11 1.7+
  if (setIO && setExit) {
    setIO(OnIOError);
    setExit(info.info.x11.display, OnIOErrorExit, nullptr);
  }
  dlclose(x11);  // (still loaded: SDL holds it)
}

bool DisplayLost() { return lost; }
#else
// An SDL without X11 (the riscv64 build's own): no X server to lose.
void WatchDisplay(SDL_Window*) {}
bool DisplayLost() { return false; }
#endif

}  // namespace host::window
