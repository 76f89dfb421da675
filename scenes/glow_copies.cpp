// GlowCopiesScene: five copies of one mapped object spin about a common centre; each frame is
// blurred and blended into the screen, so moving edges leave glowing trails.
#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "scenes/frame_end.h"
#include "scenes/glow_copies.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"

namespace {

constexpr int16_t GlowDepth = -600;  // depth offset of all five copies

}  // namespace

void GlowCopiesFrame() {
  // Draws per frame, in this order: Random(4), Random(20) after a 0, Random(3), Random(40)
  // after a 0, Random(10).
  if (platform::Random(4) != 0) {
    FadePalette(ScenePalette, 64, 0, 255);  // unchanged
  } else {
    BrightenPalette(ScenePalette, uint16_t(34 + platform::Random(20)), 0, 255);  // +34..+53
  }
  ClearBuffer(PicSeg, 0);

  // The 32-bit count shifted left by 3, 5 and 6, low 16 bits kept.
  const uint32_t t = platform::timer::Ticks();
  const BinaryAngle t8 = BinaryAngle(t << 3);
  const BinaryAngle t32 = BinaryAngle(t << 5);
  const BinaryAngle t64 = BinaryAngle(t << 6);

  int16_t x = 160;
  if (platform::Random(3) == 0) x = int16_t(160 + platform::Random(40));  // a jump to the right

  ClearScene();
  const Seg map = LightMap.Seg;
  // All angle sums wrap at 16 bits; halving is an unsigned shift.
  ADDOBJECT(SceneObject, t8, t32, t64, 0, x, 100, GlowDepth, 3, map, PicSeg);
  ADDOBJECT(SceneObject, BinaryAngle(799 - t8), BinaryAngle(2 * t32), BinaryAngle((t64 >> 1) + 10000),
            0, x, 100, GlowDepth, 4, map, PicSeg);
  ADDOBJECT(SceneObject, BinaryAngle(46335 - t8), BinaryAngle(t32 >> 1),
            BinaryAngle(2 * t64 + 18000), 0, x, 100, GlowDepth, 4, map, PicSeg);
  ADDOBJECT(SceneObject, BinaryAngle(46335 - t32), BinaryAngle(t64 >> 1),
            BinaryAngle(2 * t32 + 18000), 0, x, 100, GlowDepth, 4, map, PicSeg);
  // The fifth copy takes its C from T32, as the fourth does.
  ADDOBJECT(SceneObject, BinaryAngle(46335 - t64), BinaryAngle(t32 >> 1),
            BinaryAngle(2 * t32 + 18000), 0, x, 100, GlowDepth, 4, map, PicSeg);
  RenderScene();  // unsorted: later copies paint over earlier ones

  BlurBuffer(PicSeg);
  AverageBuffers(PicSeg, ScreenSeg, ScreenSeg);  // blended into the last frame: the trails
  if (platform::Random(10) == 0) AverageBuffers(LightMap.Seg, ScreenSeg, ScreenSeg);
}

void GlowCopiesScene(int16_t lastOrder) {
  if (!ResumedWithin()) GlowCopiesSetup();
  do {
    GlowCopiesFrame();
  } while (!FrameEndResumable(lastOrder));
  FreeObject(SceneObject);
}

void GlowCopiesSetup() {
  platform::timer::SetTicks(0);
  MakeLightMap(LightMap, 0, 0);
  MakeShadePalette(0);
  Perspective = 92;
  LoadObject("kuler.cof", SceneObject);
  CenterObject(SceneObject);
  LoadNormals("kuler.nrm", SceneObject);
  SetTimerRate(26);  // about 178.6 ticks a second
  DrawNegFaces = false;
  SetDacEntry(0, 0, 0, 0);
  ReadPalette(ScenePalette);  // the ramp in 0..127, the last picture's colours above
  FarDepth = 0;
  LoadPCX("font3.pcx", NoiseSeg, 0);  // nothing here reads it again
}
