// Reduced flashing: count the shown luminance's changes, and dim or hold a picture that would
// make one too many.
#include "host/flash/flash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "host/output/picture.h"

namespace host::flash {
namespace vga = platform::vga;

namespace {

// The limiter counts a little more than the guideline does (smaller changes, a brighter dark
// side) and dims to well inside a change, so a recording decoded again stays within it.
constexpr double CountStep = 0.08, CountDark = 0.85, DimStep = 0.06;

// Linear light of each 6-bit DAC value, widened to 8 bits as the recordings have it.
const std::array<double, 64>& Linear() {
  static const std::array<double, 64> table = [] {
    std::array<double, 64> t{};
    for (int v = 0; v < 64; ++v) {
      const double c = picture::Widen(v) / 255.0;
      t[size_t(v)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

using Counts = std::array<uint32_t, 256>;

Counts Histogram(const uint8_t* memory) {
  Counts n{};
  for (int p = 0; p < 64000; ++p) ++n[memory[p]];
  return n;
}

double Mean(const Counts& n, const vga::Dac& dac) {
  const auto& lin = Linear();
  double sum = 0;
  for (size_t i = 0; i < 256; ++i) {
    if (n[i] == 0) continue;
    const uint8_t* c = &dac[i * 3];
    const double y = 0.2126 * lin[c[0] & 63] + 0.7152 * lin[c[1] & 63] + 0.0722 * lin[c[2] & 63];
    sum += y * n[i];
  }
  return sum / 64000;
}

vga::Dac Scaled(const vga::Dac& dac, double k) {
  vga::Dac out;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint8_t(std::min(63.0, std::round((dac[i] & 63) * k)));
  return out;
}

// The scale of the DAC whose picture comes nearest `target` from the allowed side (below it
// when dimming, above it when brightening); false when even the largest scale stays short.
bool ScaleFor(const Counts& n, const vga::Dac& dac, double target, bool dim, double& k) {
  double lo = dim ? 0 : 1, hi = dim ? 1 : 16;
  if (!dim && Mean(n, Scaled(dac, hi)) < target) return false;
  for (int step = 0; step < 20; ++step) {
    const double mid = (lo + hi) / 2;
    const bool ok = dim ? Mean(n, Scaled(dac, mid)) <= target : Mean(n, Scaled(dac, mid)) >= target;
    if (dim == ok) lo = mid;  // dimming: keep the largest scale that stays below
    else hi = mid;            // brightening: keep the smallest that reaches it
  }
  k = dim ? lo : hi;
  return true;
}

}  // namespace

double MeanLuminance(const uint8_t* memory, const vga::Dac& dac) { return Mean(Histogram(memory), dac); }

bool ChangeCounter::Turns(double lum, int& dir) const {
  if (dir_ >= 0 && extreme_ - lum >= step_) {
    dir = -1;
    return true;
  }
  if (dir_ <= 0 && lum - extreme_ >= step_) {
    dir = +1;
    return true;
  }
  return false;
}

int ChangeCounter::Probe(double lum) const {
  int dir = 0;
  if (!started_ || !Turns(lum, dir)) return 0;
  return std::min(lum, extreme_) < dark_ ? dir : 0;
}

bool ChangeCounter::Take(double lum) {
  if (!started_) {
    started_ = true;
    extreme_ = lum;
    return false;
  }
  int dir = 0;
  if (Turns(lum, dir)) {
    const bool counted = std::min(lum, extreme_) < dark_;
    dir_ = dir;
    extreme_ = lum;
    return counted;
  }
  // Further the same way: the turning point moves with it.
  if ((dir_ > 0 && lum > extreme_) || (dir_ < 0 && lum < extreme_)) extreme_ = lum;
  return false;
}

Limiter::Limiter(int changes, double window)
    : changes_(changes), window_(window), counter_(CountStep, CountDark) {}

int Limiter::Recent(double seconds) {
  while (!times_.empty() && seconds - times_.front() >= window_ - 1e-9) times_.pop_front();
  return int(times_.size());
}

void Limiter::Show(const uint8_t* memory, const vga::Dac& dac, double lum, double seconds) {
  if (memory != memory_.data()) std::memcpy(memory_.data(), memory, 64000);
  dac_ = dac;
  shown_ = lum;
  if (counter_.Take(lum)) times_.push_back(seconds);
}

void Limiter::Next(const uint8_t* memory, const vga::Dac& dac, double seconds) {
  const Counts n = Histogram(memory);
  const double lum = Mean(n, dac);
  const int dir = counter_.Probe(lum);
  const int recent = Recent(seconds);
  // A rise needs room for the fall that follows it, so the picture never has to stay bright.
  if (dir == 0 || recent + (dir > 0 ? 2 : 1) <= changes_) {
    Show(memory, dac, lum, seconds);
    return;
  }
  double k = 1;
  const double extreme = counter_.Extreme();
  if (dir > 0) {  // too bright too soon: dimmed to just short of a change
    ScaleFor(n, dac, extreme + DimStep, true, k);
  } else if (!ScaleFor(n, dac, extreme - DimStep, false, k)) {
    Show(memory_.data(), dac_, shown_, seconds);  // too dark to lift: the last picture again
    return;
  }
  const vga::Dac scaled = Scaled(dac, k);
  Show(memory, scaled, Mean(n, scaled), seconds);
}

void Limiter::NextBlack(double seconds) {
  static const std::vector<uint8_t> black(64000, 0);
  Show(black.data(), vga::Dac{}, 0, seconds);
}

namespace {

struct Front {
  bool on = false;
  Limiter limiter;
};

Front& State() {
  static Front f;
  return f;
}

}  // namespace

void Enable(bool on) {
  State().on = on;
  State().limiter = Limiter();
}

void Present(double seconds) {
  Front& f = State();
  if (!f.on) return;
  if (vga::Mode() == vga::GraphMode) f.limiter.Next(vga::Memory(), vga::DacEntries(), seconds);
  else f.limiter.NextBlack(seconds);
}

const uint8_t* Memory() { return State().on ? State().limiter.Memory() : vga::Memory(); }
const vga::Dac& Dac() { return State().on ? State().limiter.Dac() : vga::DacEntries(); }

}  // namespace host::flash
