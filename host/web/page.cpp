// The browser's turn. The program keeps its blocking loops; Asyncify unwinds them at a sleep and
// rewinds them when the browser calls back. Every sleep of the machine (the frame pacing, the
// key wait) is such a turn: std::this_thread::sleep_for comes here through nanosleep.
#include "host/web/page.h"

#include <emscripten.h>
#include <time.h>

#include <cerrno>
#include <cmath>

namespace host::web {
namespace {
double lastYield = 0;  // emscripten_get_now() milliseconds
}  // namespace

void Yield() {
  emscripten_sleep(0);
  lastYield = emscripten_get_now();
}

double SinceYield() { return emscripten_get_now() - lastYield; }

void Yielded() { lastYield = emscripten_get_now(); }

}  // namespace host::web

// The C library's nanosleep spins on the browser's main thread; this one waits in the browser.
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
  if (!req || req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec > 999999999L) {
    errno = EINVAL;
    return -1;
  }
  const double ms = double(req->tv_sec) * 1000.0 + double(req->tv_nsec) / 1e6;
  if (rem) *rem = timespec{};  // rem may be req itself
  emscripten_sleep(unsigned(std::ceil(ms)));
  host::web::lastYield = emscripten_get_now();
  return 0;
}
