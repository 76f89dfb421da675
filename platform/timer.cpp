// The clock and PIT channel 0: the BIOS tick count is derived from integer PIT input counts.
#include "platform/timer.h"

#include <chrono>

namespace platform::timer {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  bool fixed = true;
  Clock::time_point start = Clock::now();
  uint64_t steps = 0;  // fixed-step clock: frames since start
  uint32_t fps = 70;
  uint64_t stepBase = 0;  // counts at the last rate change of the fixed clock
  uint64_t stepsAtBase = 0;
  uint32_t divisor = 65536;
  uint64_t anchorCounts = 0;  // counts at the start of the current timer period
  uint32_t anchorTicks = 0;   // tick count at anchorCounts
  bool held = false;          // real clock standing still at heldCounts
  uint64_t heldCounts = 0;
};

State& Pit() {
  static State s;
  return s;
}

// The real clock's start for a clock that reads `counts` now; rounded so that it reads no less.
Clock::time_point StartFor(uint64_t counts) {
  return Clock::now() - std::chrono::nanoseconds((counts * 1000000000ull + PitHz - 1) / PitHz);
}

// Moves the anchor over the whole timer periods that have passed.
void CatchUp(State& s) {
  const uint64_t now = Counts();
  const uint64_t periods = (now - s.anchorCounts) / s.divisor;
  s.anchorTicks += uint32_t(periods);
  s.anchorCounts += periods * s.divisor;
}

}  // namespace

void UseRealClock() {
  State& s = Pit();
  const uint64_t now = Counts();
  s.fixed = false;
  s.held = false;
  s.start = StartFor(now);
}

void UseFixedClock() {
  State& s = Pit();
  const uint64_t now = Counts();
  s.fixed = true;
  s.held = false;
  s.stepBase = now;
  s.stepsAtBase = s.steps;
}

bool FixedClock() { return Pit().fixed; }

void Hold() {
  State& s = Pit();
  if (s.fixed || s.held) return;
  s.heldCounts = Counts();
  s.held = true;
}

void Release() {
  State& s = Pit();
  if (!s.held) return;
  s.held = false;
  s.start = StartFor(s.heldCounts);
}

uint64_t Counts() {
  const State& s = Pit();
  if (s.fixed) return s.stepBase + (s.steps - s.stepsAtBase) * PitHz / s.fps;
  if (s.held) return s.heldCounts;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - s.start);
  return uint64_t(ns.count()) * PitHz / 1000000000ull;
}

double Seconds() { return double(Counts()) / PitHz; }

void SetStepRate(uint32_t fps) {
  State& s = Pit();
  s.stepBase = Counts();
  s.stepsAtBase = s.steps;
  s.fps = fps == 0 ? 70 : fps;
}

void Step() { ++Pit().steps; }

StepSchedule Schedule() {
  const State& s = Pit();
  return {s.stepBase, s.stepsAtBase, s.steps, s.fps};
}

void SetDivisor(uint32_t divisor) {
  State& s = Pit();
  CatchUp(s);  // the part of the running period carries over to the new rate
  s.divisor = divisor == 0 || divisor > 65536 ? 65536 : divisor;
}

uint32_t Divisor() { return Pit().divisor; }

uint32_t Ticks() {
  State& s = Pit();
  CatchUp(s);
  return s.anchorTicks;
}

void SetTicks(uint32_t ticks) {
  State& s = Pit();
  CatchUp(s);
  s.anchorTicks = ticks;
}

namespace {

// The clock's fields, written or read (a snapshot Writer or Reader) in one order.
template <class Archive>
void Fields(Archive& a, State& s) {
  a.Value(s.steps);
  a.Value(s.fps);
  a.Value(s.stepBase);
  a.Value(s.stepsAtBase);
  a.Value(s.divisor);
  a.Value(s.anchorCounts);
  a.Value(s.anchorTicks);
}

}  // namespace

void Save(snapshot::Writer& out) { Fields(out, Pit()); }

void Restore(snapshot::Reader& in) {
  State& s = Pit();
  Fields(in, s);
  s.held = false;
}

void Reset() {
  State& s = Pit();
  const bool fixed = s.fixed;
  const uint32_t fps = s.fps;
  s = State{};
  s.fixed = fixed;
  s.fps = fps;
}

}  // namespace platform::timer
