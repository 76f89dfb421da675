// The progress line of a headless recording.
#include "host/output/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace host::progress {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  bool shown = false;
  bool ended = false;  // the line is finished
  Clock::time_point start = Clock::now(), last{};
  double fraction = 0;
  uint8_t order = 0;
  uint64_t frames = 0;
};

State& Prog() {
  static State s;
  return s;
}

std::string Clock2(double seconds) {
  const long t = std::max(0l, long(seconds + 0.5));
  char b[32];
  if (t >= 3600) std::snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else std::snprintf(b, sizeof b, "%ld:%02ld", t / 60, t % 60);
  return b;
}

void Show(State& s) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - s.start).count();
  const std::string line = Line(s.fraction, s.order, s.frames, elapsed);
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());  // rewritten in place, rest of the row cleared
  std::fflush(stderr);
  s.shown = true;
}

}  // namespace

double SongFraction(uint8_t order, uint8_t row) {
  if (order == 255) return 1;
  return std::min(1.0, (order + row / 64.0) / SongOrders);
}

std::string Line(double fraction, uint8_t order, uint64_t frames, double elapsed) {
  std::string line = "recording: ";
  line += order == 255 ? std::string("music over") : "order " + std::to_string(order) + "/" + std::to_string(SongOrders);
  char pct[16];
  std::snprintf(pct, sizeof pct, " (%3d%%)", int(fraction * 100 + 0.5));
  line += pct;
  line += ", frame " + std::to_string(frames) + ", elapsed " + Clock2(elapsed);
  if (fraction >= 0.01 && fraction < 1) line += ", about " + Clock2(elapsed * (1 - fraction) / fraction) + " left";
  return line;
}

void Update(uint64_t frames, uint8_t order, uint8_t row, bool playing) {
  State& s = Prog();
  const auto now = Clock::now();
  if (s.frames == 0 && !s.shown) s.start = now;
  if (s.ended) return;
  s.frames = frames;
  // The song has ended or been stopped: the last line is written now, so the closing text that
  // follows starts on a line of its own.
  if (order == 255 || (!playing && s.fraction > 0)) {
    s.fraction = 1;
    s.order = 255;  // the line says the music is over, whether it ended or was stopped early
    Show(s);
    std::fputc('\n', stderr);
    s.ended = true;
    return;
  }
  const double f = SongFraction(order, row);
  if (f >= s.fraction) {
    s.fraction = f;
    s.order = order;
  }
  if (s.shown && now - s.last < std::chrono::milliseconds(250)) return;
  s.last = now;
  Show(s);
}

void Done() {
  State& s = Prog();
  if (s.shown && !s.ended) {
    Show(s);
    std::fputc('\n', stderr);
  }
  s = State{};
}

}  // namespace host::progress
