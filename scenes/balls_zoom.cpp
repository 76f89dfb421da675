// BallsZoomScene: a metal-mapped object turns in front of the metal picture magnified from its
// centre, the magnification pulsing in and out; the palette flashes brighter at random.
#include <cmath>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "engine/cpu.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/numeric.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "platform/frame.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "scenes/frame_end.h"
#include "scenes/opening.h"
#include "scenes/scenes.h"
#include "scenes/settings.h"
#include "scenes/shared.h"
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

namespace {

// One row of the zoom: pixel x reads map[rowPart - column[x]] (16-bit offsets).
void ZoomRow(uint8_t* o, const uint8_t* map, uint16_t rowPart, const uint16_t* column) {
  for (int x = 0; x < 320; ++x) o[x] = map[uint16_t(rowPart - column[x])];
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight pixels at a time: dword loads gathered from four-byte-aligned offsets (so no
// load reaches past the 64 KiB map), shifted down to the texel's byte, packed in pixel order.
__attribute__((target("avx2"))) void ZoomRowAvx2(uint8_t* o, const uint8_t* map,
                                                 uint16_t rowPart, const uint16_t* column) {
  const __m256i base = _mm256_set1_epi32(rowPart);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i pack = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1);
  for (int x = 0; x < 320; x += 8) {
    const __m256i c = _mm256_cvtepu16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + x)));
    const __m256i off = _mm256_and_si256(_mm256_sub_epi32(base, c), low16);
    const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(off, three), 3);
    __m256i texels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(map),
                                            _mm256_andnot_si256(three, off), 1);
    texels = _mm256_shuffle_epi8(_mm256_srlv_epi32(texels, shift), pack);
    const uint32_t lo = uint32_t(_mm256_extract_epi32(texels, 0));
    const uint32_t hi = uint32_t(_mm256_extract_epi32(texels, 4));
    std::memcpy(o + x, &lo, 4);
    std::memcpy(o + x + 4, &hi, 4);
  }
}
#endif

}  // namespace

void ZoomBackground(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src, Seg dst) {
  const uint8_t* map = platform::SegPtr(src);
  uint8_t* out = platform::SegPtr(dst);
  // The column term depends on x alone: worked out once, then each row is one lookup a pixel.
  uint16_t column[320];
  for (int x = 0; x < 320; ++x)
    column[x] = uint16_t(uint16_t((((320 - x - 159) * zoom) >> 8) & 255) + columnBase);
  // A row reads the map row v alone: a row with the v of the row above is a copy of it (under a
  // zoom below 256 most rows are), unless the picture is written over the map.
  const bool apart = platform::Apart(out, 64000, map, 65536);
#if defined(__x86_64__) && defined(__GNUC__)
  const bool avx2 = engine::HaveAvx2();
#endif
  // Rows y0 .. y1 - 1.
  auto rows = [&](int y0, int y1) {
    int lastV = -1;
    for (int y = y0; y < y1; ++y) {
      const int r = 200 - y;
      const uint16_t v = uint16_t(((((r - 99) * zoom) >> 8) + rowBase) & 255);
      if (apart && v == lastV) {
        std::memcpy(out + y * 320, out + (y - 1) * 320, 320);
        continue;
      }
      lastV = v;
      const uint16_t rowPart = uint16_t(200 + 320 - 256 * v);
#if defined(__x86_64__) && defined(__GNUC__)
      if (avx2) {
        ZoomRowAvx2(out + y * 320, map, rowPart, column);
        continue;
      }
#endif
      ZoomRow(out + y * 320, map, rowPart, column);
    }
  };
  if (!apart) return rows(0, 200);  // the plain order
  // Apart from the map, each row is written once from it: the rows are shared out.
  const int parts = platform::workers::Parts();
  auto share = [&](int part) {
    const auto s = platform::workers::Share(200, part, parts);
    rows(int(s.from), int(s.to));
  };
  platform::workers::Run(parts, share);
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

  const engine::Extended z = engine::NearbyInt(engine::Sin(engine::Extended(t) / 10) * 60) + 130;  // 70..190
  ZoomBackground(140, 130, int16_t(z), LightMap.Seg, WorkSeg);
  DrawBallsObject();  // straight over the background
  SwapPairsCopy(WorkSeg, ScreenSeg);
}

void BallsZoomScene(int16_t lastOrder) {
  platform::frame::SetScene("BallsZoomScene");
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
  do {
    BallsZoomFrame();
  } while (!FrameEnd(lastOrder));
  FreeObject(SceneObject);
}
