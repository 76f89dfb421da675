// PulsingBallsScene: two copies of one soft ball, their surfaces swelling in waves with time and
// the music, spin in opposite senses; afterwards the 3D engine is shut down.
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
#include "real/numeric.h"
#include "scenes/pulsing_balls.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"
#include "sound/kit.h"

namespace {

// 0.32 and 0.9 in extended precision (each quotient rounds as the decimal does).
const real::Extended PulseDepth = real::Extended(32) / 100;
const real::Extended PulseBase = real::Extended(9) / 10;

}  // namespace

void DeformPoint(int16_t x, int16_t y, int16_t z, uint32_t phase, int16_t& ox, int16_t& oy,
                 int16_t& oz) {
  // Coordinate sums and their products are 16-bit signed; the phases wrap at 65536.
  const int16_t sum = int16_t(x + y + z);
  const uint16_t a = uint16_t(phase * 128 + uint16_t(int16_t(sum * 120)));
  const real::Extended f = PulseDepth * SinTable[a >> 5] + PulseBase;  // 0.58..1.22
  ox = int16_t(real::Round32(x * f));
  oy = int16_t(real::Round32(y * f));
  const int16_t diff = int16_t(y - z);
  const uint16_t b = uint16_t(phase * 512 + uint16_t(int16_t(diff * 128)));
  oz = int16_t(real::Round32(z * (PulseDepth * SinTable[b >> 5] + PulseBase)));
}

void DeformBall(const EngineObject& rest, EngineObject& work) {
  for (uint32_t i = 0; i <= rest.LastPoint; ++i) {
    const uint16_t p = uint16_t(i);
    // Row and ticks read for every point: a change mid-frame shows as a step in the wave.
    const uint32_t phase = 4 * uint32_t(CurrentRow()) + platform::timer::Ticks();
    DeformPoint(rest.PointX[p], rest.PointY[p], rest.PointZ[p], phase, work.PointX[p],
                work.PointY[p], work.PointZ[p]);
    work.NormX[p] = rest.NormX[p];
    work.NormY[p] = rest.NormY[p];
    work.NormZ[p] = rest.NormZ[p];
  }
}

void AddTwinBalls(const EngineObject& work, uint32_t ticks, Seg map, Seg target) {
  // Low 16 bits of the 32-bit count shifted.
  const BinaryAngle a = BinaryAngle(ticks * 32);
  const BinaryAngle b = BinaryAngle(ticks * 16);
  const BinaryAngle c = BinaryAngle(ticks * 8);
  ADDOBJECT(work, a, b, c, 0, 120, 90, -600, 4, map, target);  // the near ball
  // The far ball: first angle negated, second half a turn ahead.
  ADDOBJECT(work, BinaryAngle(65536 - a), BinaryAngle(b + 32768), c, 0, 240, 130, -900, 4, map,
            target);
}

namespace {

void BallsSetup(EngineObject& work) {
  MakeRowTable(RowOffsets, 320);
  LoadObject("kule.cof", SceneObject);
  ScaleObject(SceneObject, 150, 150, 150);
  CenterObject(SceneObject);
  Calcnormals(SceneObject);
  LoadObject("kule.cof", work);
  SetTimerRate(100);  // about 46.4 Hz
  SortMethod = 1;
  LoadPCX("metal1.pcx", LightMap.Seg, 0);
  ShowPicturePalette();
  ReadPalette(ScenePalette);
  platform::timer::SetTicks(0);
  Perspective = 32;
  FarDepth = -300;
}

void BallsFrame(EngineObject& work) {
  ClearBuffer(PicSeg, 0);
  MapAngleX = 40;
  ClearScene();
  DeformBall(SceneObject, work);
  DrawNegFaces = false;
  DrawPosFaces = true;
  const uint32_t t = platform::timer::Ticks();
  CamX = CamY = CamZ = 0;
  AddTwinBalls(work, t, LightMap.Seg, PicSeg);
  SortFaces();  // both balls sorted together
  RenderScene();
  CopyBuffer(PicSeg, ScreenSeg);
  if (platform::Random(5) == 0) CopyBuffer(LightMap.Seg, ScreenSeg);
}

}  // namespace

void PulsingBallsScene(int16_t lastOrder) {
  EngineObject work;  // the deformed copy; its faces are used as loaded
  BallsSetup(work);
  do {
    BallsFrame(work);
  } while (!FrameEnd(lastOrder));
  EngineDone();  // the last user of the engine
  FreeObject(SceneObject);
  FreeObject(work);
}
