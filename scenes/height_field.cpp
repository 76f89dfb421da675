// HeightFieldScene: a still picture relit by waves that run over its heights; each frame is
// blended into the screen, the palette flickers and the image jitters.
#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/frame.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "scenes/closing.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"
#include "scenes/shared.h"
#include "workers/workers.h"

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
    using engine::Cos, engine::Fabs, engine::Sin;
    const engine::Extended w =
        -Fabs(10 * Cos(i * Pi / 32) + 3) - Fabs(8 * Sin(i * Pi / 16)) - Fabs(2 * Sin(i * Pi / 8)) +
        5 * Sin((p + i / engine::Extended(2) + q + 20 * Cos(i * Pi / 54)) * Pi / 9);
    wave[i] = uint8_t(RoundNearest(w));
  }
}

void MakeWaveTable(uint8_t p, uint8_t q, uint8_t (&wave)[256]) {
  // p + i / 2 + q is exact in extended precision, so the table depends on p + q alone: each of
  // the 511 sums is worked out once and kept. The terms that depend on i alone are worked out
  // once for all sums, by the same expressions in the same order, so they are the same values.
  struct Terms {
    engine::Extended lead[256];  // the three magnitudes taken away
    engine::Extended bend[256];  // what the last sine's argument bends by
  };
  static const Terms terms = [] {
    using engine::Cos, engine::Fabs, engine::Sin;
    Terms t;
    for (int i = 0; i < 256; ++i) {
      t.lead[i] =
          -Fabs(10 * Cos(i * Pi / 32) + 3) - Fabs(8 * Sin(i * Pi / 16)) - Fabs(2 * Sin(i * Pi / 8));
      t.bend[i] = 20 * Cos(i * Pi / 54);
    }
    return t;
  }();
  struct Cache {
    bool known[511] = {};
    uint8_t table[511][256];
  };
  static Cache cache;
  const int sum = p + q;
  if (!cache.known[sum]) {
    for (int i = 0; i < 256; ++i) {
      const engine::Extended w =
          terms.lead[i] +
          5 * engine::Sin((p + i / engine::Extended(2) + q + terms.bend[i]) * Pi / 9);
      cache.table[sum][i] = uint8_t(RoundNearest(w));
    }
    cache.known[sum] = true;
  }
  std::memcpy(wave, cache.table[sum], 256);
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

void RenderHeightField(const uint8_t* heights, const uint8_t* shades, const uint8_t* lookup,
                       uint8_t* target, const uint8_t (&wave)[256], uint8_t k, uint8_t r,
                       uint16_t jitter) {
  // The wave term of each height, k and r added once (8-bit sums).
  uint8_t lift[256];
  for (int h = 0; h < 256; ++h) lift[h] = uint8_t(wave[uint8_t(h + k)] + r);
  // Target offsets hi down to lo, in runs over which the source falls one by one with the
  // target: a run ends at offset lo or at source offset 0 (the next source wraps).
  auto offsets = [&](int32_t hi, int32_t lo) {
    for (int32_t d = hi; d >= lo;) {
      const int32_t o = HeightSource(uint16_t(d), jitter);
      const int32_t run = (o < d - lo ? o : d - lo) + 1;
      const uint8_t* hp = heights + o;
      const uint8_t* sp = shades + o;
      uint8_t* tp = target + d;
      for (int32_t i = 0; i > -run; --i) {
        const uint8_t h = hp[i];
        tp[i] = lookup[uint8_t(sp[i] + lift[h]) * 256 + h];
      }
      d -= run;
    }
  };
  // A target written over a source: the same offsets in the same order.
  const auto apart = [target](const uint8_t* p) {
    return platform::Apart(p, 65536, target, 64000);
  };
  if (!apart(heights) || !apart(shades) || !apart(lookup)) return offsets(63999, 1);
  // Apart from them, each offset is written once from the untouched sources: shared out.
  const int parts = platform::workers::Parts();
  auto share = [&](int part) {  // offsets 1 .. 63999
    const auto s = platform::workers::Share(63999, part, parts);
    offsets(int32_t(s.to), int32_t(s.from) + 1);
  };
  platform::workers::Run(parts, share);
}

namespace {

// A raw 64000-byte file into a buffer; a missing or short file leaves the rest as it was.
void ReadRaw(const char* name, Seg seg) {
  platform::files::DosFile f;
  if (!f.Open(name)) return;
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
  const uint8_t p = uint8_t(RoundNearest(5 * engine::Cos(t * Pi / 63)) + 7);  // 2..12
  const uint8_t q = uint8_t(t);                                         // t mod 256
  uint8_t wave[256];
  MakeWaveTable(p, q, wave);

  if (platform::Random(3) == 0) {
    BrightenPalette(ScenePalette, uint16_t(32 + platform::Random(20)), 0, 255);
  } else {
    FadePalette(ScenePalette, 63, 0, 255);
  }
  // A small downward shift of the lookup row, -25..4 as a two's-complement byte.
  const uint8_t r = uint8_t(RoundNearest(5 * engine::Cos(t * Pi / 127)) + platform::Random(20) - 20);
  const uint16_t jx = platform::Random(10);
  const uint16_t jy = platform::Random(10);
  const uint16_t jitter = uint16_t(jx + 320 * jy);
  const uint8_t k = uint8_t(RoundNearest(5 * engine::Cos(t * Pi / 107)) + t);

  RenderHeightField(platform::SegPtr(NoiseSeg), platform::SegPtr(WorkSeg),
                    platform::SegPtr(LightMap.Seg), platform::SegPtr(PicSeg), wave, k, r, jitter);
  AverageBuffers(PicSeg, ScreenSeg, ScreenSeg);  // changes smear softly
  if (platform::Random(10) == 0) CopyBuffer(LightMap.Seg, ScreenSeg);
}

}  // namespace

void HeightFieldScene(int16_t lastOrder) {
  platform::frame::SetScene("HeightFieldScene");
  HeightSetup();
  do {
    HeightFrame();
  } while (!FrameEnd(lastOrder));
}
