// The X server going away, through libX11's own handler (the library opened by dlopen, as SDL
// opens it, so there is no link to it).
#include "host/sdl/display_watch.h"

#include <SDL.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <dlfcn.h>

#include <cstdlib>

#include "host/run/run.h"
#endif

namespace host::window {
#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct Display;

// Called for any of SDL's connections (it opens more than one) on the thread whose call found
// it broken; it must not return (see display_watch.h).
int OnIOError(Display*) { run::EndAtOnce(1, "the display went away"); }

}  // namespace

void WatchDisplay() {
  static bool watching = false;
  const char* display = std::getenv("DISPLAY");
  if (watching || !display || !*display) return;
  // Loaded here, before SDL's video loads it and connects, and kept (SDL then finds it loaded).
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (!x11) return;
  using IOHandler = int (*)(Display*);
  using SetIO = IOHandler (*)(IOHandler);
  if (const auto setIO = reinterpret_cast<SetIO>(dlsym(x11, "XSetIOErrorHandler"))) setIO(OnIOError);
  watching = true;
}
#else
// An SDL without X11 (the riscv64 build's own): no X server to lose.
void WatchDisplay() {}
#endif

}  // namespace host::window
