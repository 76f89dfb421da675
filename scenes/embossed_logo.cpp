// EmbossedLogoScene: the logo as a relief lit by a light that follows the music, the result the
// map of a wobbled ball that sways and turns; the frame is never cleared.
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
#include "scenes/embossed_logo.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"
#include "sound/kit.h"
#include "workers/workers.h"

using real::Pi;
using real::Round32;

uint8_t RowFadeLevels[64] = {};

uint16_t EmbossLightOffset(int32_t p) {
  // u, v each between -12 and 268; the sum wraps to a 16-bit offset.
  const int32_t u = 128 - Round32(real::Sin(p / real::Extended(64) * Pi) * 140);
  const int32_t v = 128 - Round32(real::Cos(p / real::Extended(130) * Pi) * 140);
  return uint16_t(v * 256 + u);
}

void EmbossPassReference(const uint8_t* relief, const uint8_t* light, uint8_t* map, uint16_t l) {
  // The gradient pair is one 16-bit offset: gy in the high byte, gx in the low byte, so a gx
  // that wrapped (relief falling to the right) carries into the row part of the sum.
  for (uint16_t d = 65535; d >= 1; --d) {
    const uint8_t gx = uint8_t(relief[uint16_t(d + 1)] - relief[uint16_t(d - 1)]);
    const uint8_t gy = uint8_t(relief[uint16_t(d + 256)] - relief[uint16_t(d - 256)]);
    map[d] = light[uint16_t((gy << 8) + gx + l + d)];
  }
}

namespace {

// Song position: rows counted along the music.
int32_t SongPosition() { return 64 * int32_t(CurrentOrder(255)) + CurrentRow(); }

void EmbossSetup() {
  SetTimerRate(80);  // about 58.0 Hz
  platform::timer::SetTicks(0);
  LoadObject("kule.cof", SceneObject);
  CenterObject(SceneObject);
  Calcnormals(SceneObject);
  WobbleObject(SceneObject, 100, 140, 100, 10, 10, 10);
  SortMethod = 1;
  CamX = CamY = CamZ = 0;
  MapAngleX = MapAngleY = MapAngleZ = 0;
  for (uint8_t& level : RowFadeLevels) level = uint8_t(44 + platform::Random(20));
  LoadPCX("logoc.pcx", NoiseSeg, 0);  // loaded 320 wide, read as 256-wide rows
  LoadPCX("metal1.pcx", LightMap.Seg, 0);
  ShowPicturePalette();
  SmoothMap(NoiseSeg);  // the relief is smoothed before any gradient is taken
  SmoothMap(NoiseSeg);
  ReadPalette(ScenePalette);
  DrawPosFaces = false;
  DrawNegFaces = true;
  FarDepth = -50;
  ClearBuffer(WorkSeg, 0);  // the only clear: the ball paints over its earlier images
  Perspective = 32;
}

void EmbossFrame() {
  // Dimming per music row; now and then the lower part of the palette flashes.
  FadePalette(ScenePalette, RowFadeLevels[CurrentRow() & 63], 0, 255);
  if (platform::Random(8) == 0) {
    const uint16_t amount = uint16_t(30 + platform::Random(20));
    const uint16_t last = uint16_t(130 + platform::Random(125));  // 130..254
    BrightenPalette(ScenePalette, amount, 0, uint8_t(last));
  }

  // The embossed map fills the whole 64 KiB block behind PicSeg (offsets 1..65535).
  EmbossPass(platform::SegPtr(NoiseSeg), platform::SegPtr(LightMap.Seg), platform::SegPtr(PicSeg),
             EmbossLightOffset(SongPosition()));

  // Sway of about +-30 degrees (periods 824 and 512 ticks); C: 512 units per row.
  const real::Extended t = platform::timer::Ticks();
  const BinaryAngle a = BinaryAngle(16 * Round32(real::Cos(t / 412 * Pi) * 340));
  const BinaryAngle b = BinaryAngle(16 * Round32(real::Cos(t / 256 * Pi) * 340));
  const BinaryAngle c = BinaryAngle(128 * (128 * uint32_t(CurrentOrder(255)) + 4 * uint32_t(CurrentRow())));

  ClearScene();
  const int16_t depth = int16_t(Round32(real::Sin(SongPosition() / real::Extended(64) * Pi) * 72) - 50);
  ADDOBJECT(SceneObject, a, b, c, 0, 160, 100, depth, 4, PicSeg, WorkSeg);
  SortFaces();
  RenderScene();
  CopyBuffer(WorkSeg, ScreenSeg);
}

}  // namespace

void EmbossedLogoScene(int16_t lastOrder) {
  if (!ResumedWithin()) EmbossSetup();
  do {
    EmbossFrame();
  } while (!FrameEndResumable(lastOrder));
  FreeObject(SceneObject);
}
