// The shared end of every frame loop.
#include "scenes/frame_end.h"

#include <string>
#include <utility>

#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/snapshot.h"
#include "scenes/saved_state.h"
#include "sound/kit.h"

// Both versions present the frame before testing, so a loop's last frame still shows, and the
// strict comparison keeps looping during lastOrder itself.
bool FrameEnd(int16_t lastOrder) {
  platform::frame::FrameDone();
  return platform::keyboard::KeyPressed() || int16_t(CurrentOrder(255)) > lastOrder;
}

bool FrameEndResumable(int16_t lastOrder) {
  if (FrameEnd(lastOrder)) return true;
  if (!platform::snapshot::Making()) return false;  // a plain run: nothing more at a frame end
  const char* scene = platform::frame::Scene();
  const std::string setup = SavedStateSetup();
  if (platform::snapshot::Wanted(scene, setup, true)) platform::snapshot::Keep(scene, setup, true, SaveMachine());
  return false;
}

namespace {
bool resumedWithin = false;
}  // namespace

bool ResumedWithin() { return std::exchange(resumedWithin, false); }
void SetResumedWithin() { resumedWithin = true; }

// A waiting key ends the loop without CurrentOrder being called.
bool FrameEndUnsigned(uint16_t lastOrder) {
  platform::frame::FrameDone();
  return platform::keyboard::KeyPressed() || uint16_t(CurrentOrder(255)) > lastOrder;
}
