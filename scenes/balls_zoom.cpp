// BallsZoomScene: a metal-mapped object turns in front of the metal picture magnified from its
// centre, the magnification pulsing in and out; the palette flashes brighter at random.
#include <cmath>

#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "real/numeric.h"
#include "scenes/frame_end.h"
#include "scenes/balls_zoom.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"
#include "sound/kit.h"
#include "workers/workers.h"

void ZoomBackgroundReference(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src,
                             Seg dst) {
  const uint8_t* map = platform::SegPtr(src);
  uint8_t* out = platform::SegPtr(dst);
  // Floor division by 256 is an arithmetic shift; the products stay in 16-bit signed range.
  for (int y = 0; y < 200; ++y) {
    const int r = 200 - y;
    const uint16_t v = uint16_t(((((r - 99) * zoom) >> 8) + rowBase) & 255);
    const uint16_t rowPart = uint16_t(200 + 320 - 256 * v);
    for (int x = 0; x < 320; ++x) {
      const int c = 320 - x;
      // The column term wraps at 256 before the base is added, so the columns right of the
      // centre (x >= 162) sample the map one row higher: the column shift of the zoom.
      const uint16_t u = uint16_t((((c - 159) * zoom) >> 8) & 255) + columnBase;
      out[y * 320 + x] = map[uint16_t(rowPart - u)];
    }
  }
}

void DrawBallsObject() {
  const uint32_t t = platform::timer::Ticks();
  BinaryAngle p = BinaryAngle(t * 256);  // low 16 bits kept
  BinaryAngle q = BinaryAngle(t * 512);
  ClearScene();
  if (platform::Random(4) == 0) {  // a one-frame jolt
    p = BinaryAngle(p + 14000);
    q = BinaryAngle(q - 14000);
  }
  ADDOBJECT(SceneObject, 1, p, q, 0, 160, 100, -150, 4, LightMap.Seg, WorkSeg);
  SortFaces();
  RenderScene();
}

void BallsZoomFrame() {
  const uint16_t t = uint16_t(platform::timer::Ticks());

  // The flash at the start of each pattern. As the scene stands, the palette below replaces it
  // within the frame; with ShowFades it stands in for the unchanged palette.
  const uint8_t row = CurrentRow();
  const bool flash = row < 16;
  if (flash) {
    BrightenPalette(ScenePalette, uint16_t(64 - 4 * row), 0, 255);
  } else {
    FadePalette(ScenePalette, 64, 0, 255);
  }
  // Draws per frame: Random(4), Random(20) after a 0, then Random(4) of the object.
  if (platform::Random(4) == 0) {
    BrightenPalette(ScenePalette, uint16_t(34 + platform::Random(20)), 0, 255);
  } else if (!(ShowFades && flash)) {
    FadePalette(ScenePalette, 64, 0, 255);
  }

  const real::Extended z = real::NearbyInt(real::Sin(real::Extended(t) / 10) * 60) + 130;  // 70..190
  ZoomBackground(140, 130, int16_t(z), LightMap.Seg, WorkSeg);
  DrawBallsObject();  // straight over the background
  SwapPairsCopy(WorkSeg, ScreenSeg);
}

void BallsZoomScene(int16_t lastOrder) {
  if (!ResumedWithin()) BallsZoomSetup();
  do {
    BallsZoomFrame();
  } while (!FrameEndResumable(lastOrder));
  FreeObject(SceneObject);
}

void BallsZoomSetup() {
  LoadObject("balls2.cof", SceneObject);
  LoadNormals("balls2.nrm", SceneObject);
  CenterObject(SceneObject);  // after the normals here
  SetDacEntry(0, 0, 0, 0);
  SetTimerRate(0);  // 65536: the standard 18.2 ticks a second
  DrawNegFaces = true;
  DrawPosFaces = false;
  FarDepth = -320;
  platform::timer::SetTicks(0);
  Perspective = 32;
  LoadPCX("metal1.pcx", LightMap.Seg, 0);
  ShowPicturePalette();
  ReadPalette(ScenePalette);
  // CamX and CamY stay as the shuffled-object scene left them.
}
