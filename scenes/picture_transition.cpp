// PictureTransition (placeholder until the scene is written: one frame per order position).
#include "platform/frame.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"

void PictureTransition(int16_t step) {
  platform::frame::SetScene("PictureTransition");
  while (!FrameEnd(step)) {
  }
}
