// The clock, PIT channel 0 and the BIOS time-of-day tick count it drives.
#pragma once
#include <cstdint>

#include "platform/snapshot.h"

namespace platform::timer {

inline constexpr uint32_t PitHz = 1193182;

// The clock behind everything: real (monotonic) or fixed-step (advances only by Step()).
void UseRealClock();
void UseFixedClock();
bool FixedClock();

// Real clock: stands still from Hold() until Release(), and goes on from where it stood (a
// paused window run). The fixed-step clock stands still between steps anyway.
void Hold();
void Release();

// Seconds since the clock started.
double Seconds();
// PIT input counts since the clock started (integer, the base of the tick count).
uint64_t Counts();

// Fixed-step clock: advance by 1/fps second (exact in PIT counts over many steps).
void SetStepRate(uint32_t fps);
void Step();

// Fixed-step clock: what it will read after its coming steps, while nothing but Step() moves it.
struct StepSchedule {
  uint64_t base = 0;       // counts at step `first`
  uint64_t first = 0;
  uint64_t steps = 0;      // steps taken so far
  uint32_t fps = 70;
  // Counts once `step` steps have been taken in all.
  uint64_t CountsAt(uint64_t step) const { return base + (step - first) * PitHz / fps; }
};
StepSchedule Schedule();

// Channel 0 divisor, 1..65536 (0 written to the ports means 65536). Ports 43h/40h reach it.
void SetDivisor(uint32_t divisor);
uint32_t Divisor();

// The 32-bit count at 0040:006Ch: reading brings it up to the clock; writing keeps the phase of
// the current timer period.
uint32_t Ticks();
void SetTicks(uint32_t ticks);

// The fixed-step clock's steps and rate, the divisor and the tick count (a saved state made on
// the fixed-step clock; restored on it).
void Save(snapshot::Writer& out);
void Restore(snapshot::Reader& in);

// Start state: counts 0, divisor 65536, ticks 0 (tests and program start).
void Reset();

}  // namespace platform::timer
