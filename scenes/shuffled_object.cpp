// ShuffledObjectScene (placeholder until the scene is written: one frame per order position).
#include "platform/frame.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"

void ShuffledObjectScene(int16_t lastOrder) {
  platform::frame::SetScene("ShuffledObjectScene");
  while (!FrameEnd(lastOrder)) {
  }
}
