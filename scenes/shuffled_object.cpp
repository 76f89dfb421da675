// ShuffledObjectScene: one metal-mapped object swings and spins; the frame reaches the screen
// through the shuffled copy, which breaks it into a fine grain.
#include <cmath>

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
#include "scenes/frame_end.h"
#include "scenes/shuffled_object.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"
#include "scenes/shuffle.h"
#include "sound/kit.h"

void ShuffledObjectFrame() {
  // Whitens at the start of every pattern, back to the picture's colours by row 16.
  const uint8_t row = CurrentRow();
  if (row < 16) {
    BrightenPalette(ScenePalette, uint16_t(64 - 4 * row), 0, 255);  // +64 .. +4
  } else {
    FadePalette(ScenePalette, 64, 0, 255);  // unchanged
  }
  ClearBuffer(PicSeg, 0);

  const uint32_t t = platform::timer::Ticks();
  BinaryAngle a = BinaryAngle(t * 128);  // low 16 bits kept
  BinaryAngle b = BinaryAngle(t * 64);
  const BinaryAngle c = BinaryAngle(t * 40);
  if (platform::Random(4) == 0) {  // a one-frame jolt
    a = BinaryAngle(a + 14000);
    b = BinaryAngle(b - 14000);
  }
  ClearScene();

  // The camera bob of +-50 every 256 ticks; the next scene inherits CamX and CamY.
  CamX = 100;
  CamY = int16_t(real::Round(real::Sin(real::Extended(t) / 128 * real::Pi) * 50));

  ADDOBJECT(SceneObject, a, b, c, 0, 160, 100, -110, 3, LightMap.Seg, PicSeg);
  SortFaces();
  RenderScene();

  MakeShuffleSources();
  ShuffledCopy(PicSeg);
  if (platform::Random(10) == 0) CopyBuffer(LightMap.Seg, ScreenSeg);  // the metal picture itself
}

void ShuffledObjectScene(int16_t lastOrder) {
  if (!ResumedWithin()) ShuffledObjectSetup();
  do {
    ShuffledObjectFrame();
  } while (!FrameEndResumable(lastOrder));
  FreeObject(SceneObject);
}

void ShuffledObjectSetup() {
  platform::timer::SetTicks(0);
  SetTimerRate(80);  // about 58 ticks a second
  LoadObject("tvr.cof", SceneObject);
  CenterObject(SceneObject);
  LoadNormals("gurk.nrm", SceneObject);
  SortMethod = 1;
  MakeShuffleOffsets();
  LoadPCX("metal1.pcx", LightMap.Seg, 0);  // the metal picture becomes the map
  ShowPicturePalette();
  ReadPalette(ScenePalette);
  MapAngleX = MapAngleY = MapAngleZ = 0;
  FarDepth = -200;
  Perspective = 32;
}
