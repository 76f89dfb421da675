// The zoom of the balls scene made fast: the same bytes as ZoomBackgroundReference
// (balls_zoom.cpp), the column terms once a call, a row a lookup a pixel or a copy of the row
// above, the rows shared out among the cores, AVX2 rows where the processor has them.
#include <cstring>

#include "engine/cpu.h"
#include "platform/memory.h"
#include "scenes/balls_zoom.h"
#include "workers/workers.h"

namespace {

// One row of the zoom: pixel x reads map[rowPart - column[x]] (16-bit offsets).
void ZoomRow(uint8_t* o, const uint8_t* map, uint16_t rowPart, const uint16_t* column) {
  for (int x = 0; x < 320; ++x) o[x] = map[uint16_t(rowPart - column[x])];
}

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
  const bool apart = workers::Apart(out, 64000, map, 65536);
  const bool avx2 = engine::HaveAvx2();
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
      if constexpr (engine::Avx2Build) {
        if (avx2) {
          ZoomRowAvx2(out + y * 320, map, rowPart, column);
          continue;
        }
      }
      ZoomRow(out + y * 320, map, rowPart, column);
    }
  };
  if (!apart) return rows(0, 200);  // the plain order
  // Apart from the map, each row is written once from it: the rows are shared out.
  const int parts = workers::Parts();
  auto share = [&](int part) {
    const auto s = workers::Share(200, part, parts);
    rows(int(s.from), int(s.to));
  };
  workers::Run(parts, share);
}
