// Reduced flashing: what is shown (window, recordings, screenshots) is held or dimmed at the
// frame end so that its mean luminance makes at most three flashes in any one second. A flash
// is a pair of opposing changes of a tenth of the largest luminance or more, the darker state
// below 0.8. What the demo computes (video memory, the DAC, the frame log) is never touched.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/vga.h"

namespace host::flash {

// Mean relative luminance (0..1, linear light) of a 320 x 200 picture in a DAC's colours, as
// the recordings show it (6-bit values widened to 8 bits, sRGB).
double MeanLuminance(const uint8_t* memory, const platform::vga::Dac& dac);

// Counts the changes of a luminance sequence: a change is a move of at least `step` away from
// the last turning point in the other direction; it counts when the darker side is below
// `dark`. Two changes make a flash.
class ChangeCounter {
 public:
  ChangeCounter(double step, double dark) : step_(step), dark_(dark) {}
  // +1 or -1 when `lum` would complete a counted change (rising or falling), else 0.
  int Probe(double lum) const;
  // Takes `lum` as the next value; true when it completed a counted change.
  bool Take(double lum);
  double Extreme() const { return extreme_; }

 private:
  bool Turns(double lum, int& dir) const;  // moves far enough against the direction
  double step_, dark_;
  bool started_ = false;
  double extreme_ = 0;
  int dir_ = 0;  // +1 rising to a peak, -1 falling to a trough, 0 not yet known
};

// The limiter of the shown pictures.
class Limiter {
 public:
  // At most `changes` counted changes in any window of `window` seconds.
  explicit Limiter(int changes = 6, double window = 1.0);
  // The machine's picture at clock time `seconds`; decides what is shown of it.
  void Next(const uint8_t* memory, const platform::vga::Dac& dac, double seconds);
  // A frame in text mode (recorded black): taken as it is.
  void NextBlack(double seconds);
  const uint8_t* Memory() const { return memory_.data(); }
  const platform::vga::Dac& Dac() const { return dac_; }
  double Luminance() const { return shown_; }

 private:
  int Recent(double seconds);  // counted changes within the window before `seconds`
  void Show(const uint8_t* memory, const platform::vga::Dac& dac, double lum, double seconds);
  int changes_;
  double window_;
  ChangeCounter counter_;
  std::deque<double> times_;  // of the counted changes shown
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(64000);
  platform::vga::Dac dac_{};
  double shown_ = 0;
};

// The run's limiter, whose picture the frontends, the recorders and the screenshots show: off
// unless enabled, and while off Memory and Dac are the machine's own.
void Enable(bool on);
// At the frame end, before the picture goes to the window and the recorders.
void Present(double seconds);
const uint8_t* Memory();
const platform::vga::Dac& Dac();

}  // namespace host::flash
