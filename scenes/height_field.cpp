// HeightFieldScene (placeholder until the scene is written: one frame per order position).
#include "platform/frame.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"

void HeightFieldScene(int16_t lastOrder) {
  platform::frame::SetScene("HeightFieldScene");
  while (!FrameEnd(lastOrder)) {
  }
}
