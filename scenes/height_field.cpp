// HeightFieldScene: a still picture relit by waves that run over its heights; each frame is
// blended into the screen, the palette flickers and the image jitters.
#include "display/palette.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "real/numeric.h"
#include "scenes/height_field.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"

using real::Pi;

void FillHeightLookup(uint8_t* map) {
  for (uint32_t r = 0; r < 256; ++r) {
    for (uint32_t c = 0; c < 256; ++c) {
      uint8_t v = uint8_t(r + platform::Random(10));  // drawn for every byte, black rows too
      if (r > 127) v = 0;                             // shades pushed past 127 show as holes
      map[r * 256 + c] = v;
    }
  }
}

void MakeWaveTableReference(uint8_t p, uint8_t q, uint8_t (&wave)[256]) {
  // Values -28..5, stored as two's-complement bytes.
  for (int i = 0; i < 256; ++i) {
    using real::Cos, real::Fabs, real::Sin;
    const real::Extended w =
        -Fabs(10 * Cos(i * Pi / 32) + 3) - Fabs(8 * Sin(i * Pi / 16)) - Fabs(2 * Sin(i * Pi / 8)) +
        5 * Sin((p + i / real::Extended(2) + q + 20 * Cos(i * Pi / 54)) * Pi / 9);
    wave[i] = uint8_t(real::Round32(w));
  }
}

void RenderHeightFieldReference(const uint8_t* heights, const uint8_t* shades,
                                const uint8_t* lookup, uint8_t* target,
                                const uint8_t (&wave)[256], uint8_t k, uint8_t r,
                                uint16_t jitter) {
  for (uint16_t d = 63999; d >= 1; --d) {
    const uint16_t o = HeightSource(d, jitter);
    const uint8_t h = heights[o];
    const uint8_t row = uint8_t(shades[o] + wave[uint8_t(h + k)] + r);  // 8-bit sums
    target[d] = lookup[row * 256 + h];
  }
}

namespace {

// A raw 64000-byte file into a buffer; a missing or short file leaves the rest as it was (the
// port says which is missing).
void ReadRaw(const char* name, Seg seg) {
  platform::files::DosFile f;
  if (!f.Open(name)) {
    platform::files::SaySkipped(name);
    return;
  }
  f.Read(platform::SegPtr(seg), 64000);
  f.Close();
}

void HeightSetup() {
  ReadRaw("cpix.hei", NoiseSeg);
  ReadRaw("cpix.yo", WorkSeg);
  FillHeightLookup(platform::SegPtr(LightMap.Seg));
  MakeShadePalette(0);
  platform::timer::SetTicks(0);
  SetTimerRate(160);  // about 29.0 Hz
  ReadPalette(ScenePalette);
  // Not used here; the twin ball scene relies on them.
  MapAngleY = 0;
  MapAngleX = 0;
  MapAngleZ = 16384;
  Perspective = 32;
}

void HeightFrame() {
  const int32_t t = int32_t(platform::timer::Ticks());
  const uint8_t p = uint8_t(real::Round32(5 * real::Cos(t * Pi / 63)) + 7);  // 2..12
  const uint8_t q = uint8_t(t);                                         // t mod 256
  uint8_t wave[256];
  MakeWaveTable(p, q, wave);

  if (platform::Random(3) == 0) {
    BrightenPalette(ScenePalette, uint16_t(32 + platform::Random(20)), 0, 255);
  } else {
    FadePalette(ScenePalette, 63, 0, 255);
  }
  // A small downward shift of the lookup row, -25..4 as a two's-complement byte.
  const uint8_t r = uint8_t(real::Round32(5 * real::Cos(t * Pi / 127)) + platform::Random(20) - 20);
  const uint16_t jx = platform::Random(10);
  const uint16_t jy = platform::Random(10);
  const uint16_t jitter = uint16_t(jx + 320 * jy);
  const uint8_t k = uint8_t(real::Round32(5 * real::Cos(t * Pi / 107)) + t);

  RenderHeightField(platform::SegPtr(NoiseSeg), platform::SegPtr(WorkSeg),
                    platform::SegPtr(LightMap.Seg), platform::SegPtr(PicSeg), wave, k, r, jitter);
  AverageBuffers(PicSeg, ScreenSeg, ScreenSeg);  // changes smear softly
  if (platform::Random(10) == 0) CopyBuffer(LightMap.Seg, ScreenSeg);
}

}  // namespace

void HeightFieldScene(int16_t lastOrder) {
  if (!ResumedWithin()) HeightSetup();
  do {
    HeightFrame();
  } while (!FrameEndResumable(lastOrder));
}
