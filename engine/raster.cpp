// Lines and the two triangle fillers. Edges step in 16.16, spans in 8.24; every span is drawn
// one pixel left of its edge positions, so column 319 is never written by the mapped filler.
#include "engine/raster.h"

#include <algorithm>
#include <cstdlib>

#include "engine/engine_state.h"
#include "engine/raster_setup.h"
#include "platform/memory.h"

TriangleRecord CurTriangle;

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, Seg target) {
  uint8_t* out = platform::SegPtr(target);
  const int32_t dx = int32_t(x2) - x1, dy = int32_t(y2) - y1;
  const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const int32_t adx = std::abs(dx), ady = std::abs(dy);
  // Straight step along the longer axis (y when both are equal), diagonal step (sx, sy).
  const bool alongX = adx > ady;
  const int32_t stX = alongX ? sx : 0, stY = alongX ? 0 : sy;
  const int32_t L = alongX ? adx : ady, S = alongX ? ady : adx;
  int32_t e = L / 2;
  int32_t x = x1, y = y1;
  for (int32_t n = 0; n <= L; ++n) {
    // Clipped pixel by pixel: the line is not shortened in advance.
    if (x >= 0 && x < 320 && y >= 0 && y < 200) out[y * 320 + x] = colour;
    e += S;
    if (e >= L) {
      e -= L;
      x += sx;
      y += sy;
    } else {
      x += stX;
      y += stY;
    }
  }
}

namespace {

using namespace engine::raster;

// The plain fillers, one texel read at a time. The mapped one stores a span's lead-in pixel by
// pixel and the rest four at a time; the displaced one writes every pixel on its own, reads two
// screen-sized buffers at the pixel's own offset (63 = no displacement) and draws every second
// pixel of its upper half.
void FillPlain(const TriangleRecord& r, bool displaced) {
  if (AllLeftOrRight(r, displaced ? 319 : 318)) return;
  Setup s = MakeSetup(r);
  const int32_t yT = s.t.y, yM = s.m.y, yB = s.b.y;
  if (displaced ? yT > 199 : yT >= 199) return;
  if (yB < 0) return;
  uint8_t* target = platform::SegPtr(r.TargetSeg);
  const uint8_t* map = platform::SegPtr(r.MapSeg);
  const uint8_t* du = platform::SegPtr(AltMapSeg1);
  const uint8_t* dv = platform::SegPtr(AltMapSeg2);

  auto drawRow = [&](uint16_t row, bool upper) {
    Span sp;
    if (!MakeSpan(s, displaced && upper, sp)) return;
    uint32_t u = sp.u, v = sp.v;
    if (displaced) {  // every pixel on its own
      const int32_t stride = upper ? 2 : 1;
      for (int32_t x = sp.first; x < sp.first + sp.count; x += stride) {
        const uint16_t p = uint16_t(row + x);
        const uint8_t uu = uint8_t((u >> 24) + du[p] - 63);
        const uint8_t vv = uint8_t((v >> 24) + dv[p] - 63);
        target[p] = map[uint16_t(vv << 8 | uu)];
        u += s.gU;
        v += s.gV;
      }
      return;
    }
    // The first count mod 4 pixels one by one, then groups of four, each group's four texels
    // read before its four bytes go out together (this matters when the map is the target).
    int32_t x = sp.first;
    const int32_t lead = sp.first + (sp.count & 3), end = sp.first + sp.count;
    for (; x < lead; ++x) {
      target[uint16_t(row + x)] = map[Texel(u, v)];
      u += s.gU;
      v += s.gV;
    }
    for (; x < end; x += 4) {
      uint8_t group[4];
      for (uint8_t& g : group) {
        g = map[Texel(u, v)];
        u += s.gU;
        v += s.gV;
      }
      for (int k = 0; k < 4; ++k) target[uint16_t(row + x + k)] = group[k];
    }
  };

  const int32_t yMc = yM >= 200 ? 200 : yM;
  uint16_t row = uint16_t(yT * 320);
  int32_t y = yT;
  if (yT == yM) {  // flat top: no upper rows, the short edge's u and v take one step
    s.shortEdge.u += s.shortEdge.su;
    s.shortEdge.v += s.shortEdge.sv;
  }
  for (; y < yMc; ++y) {
    if (y >= 0) drawRow(row, true);
    s.longEdge.Step();
    s.shortEdge.Step();
    row = uint16_t(row + 320);
  }
  if (yMc == 200) return;
  RestartShortEdge(s);
  const int32_t yBc = yB >= 199 ? 199 : yB;
  for (; y <= yBc; ++y) {
    if (y >= 0) drawRow(row, false);
    s.longEdge.Step();
    s.shortEdge.Step();
    row = uint16_t(row + 320);
  }
}

}  // namespace

void MappedTriangleReference(const TriangleRecord& t) { FillPlain(t, false); }

void DisplacedTriangle() { FillPlain(CurTriangle, true); }

// Drawn by the fast filler (raster_fast.cpp), which gives every byte the plain one gives.
void MappedTriangle() {
  const TriangleRecord& r = CurTriangle;
  MappedTriangleRows(r, platform::SegPtr(r.TargetSeg), platform::SegPtr(r.MapSeg), 0, 200);
}
