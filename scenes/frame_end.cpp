// The shared end of every frame loop.
#include "scenes/frame_end.h"

#include "platform/frame.h"
#include "platform/keyboard.h"
#include "sound/kit.h"

// Both versions present the frame before testing, so a loop's last frame still shows, and the
// strict comparison keeps looping during lastOrder itself.
bool FrameEnd(int16_t lastOrder) {
  platform::frame::FrameDone();
  return platform::keyboard::KeyPressed() || int16_t(CurrentOrder(255)) > lastOrder;
}

// A waiting key ends the loop without CurrentOrder being called.
bool FrameEndUnsigned(uint16_t lastOrder) {
  platform::frame::FrameDone();
  return platform::keyboard::KeyPressed() || uint16_t(CurrentOrder(255)) > lastOrder;
}
