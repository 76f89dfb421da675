// GlowCopiesScene (placeholder until the scene is written: one frame per order position).
#include "platform/frame.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"

void GlowCopiesScene(int16_t lastOrder) {
  platform::frame::SetScene("GlowCopiesScene");
  while (!FrameEnd(lastOrder)) {
  }
}
