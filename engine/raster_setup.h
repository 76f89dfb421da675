// The set-up both mapped fillers share, the plain one and the fast ones: the corners in order,
// the two edges in 16.16 and the span gradients in 8.24, with the division as a parameter (the
// plain filler's exact one here, the fast filler's by reciprocals in raster_fast.h).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/raster.h"

namespace engine::raster {

struct Corner {
  int16_t x, y, u, v;
};

// The integer part of a 16.16 value: its upper 16 bits, signed (the floor).
inline int32_t IntPart(uint32_t v) { return int16_t(uint16_t(v >> 16)); }

// The divisions of the set-up, (m x 2^S) div d.
struct ExactDivide {
  template <int S>
  static uint32_t Div(uint32_t m, uint32_t d) {
    return (m << S) / d;
  }
};

// 16.16 edge slope: sign(d) x ((|d| x 65536) div h), h = 1 when 0; truncated toward zero.
template <class D>
int32_t Slope(int16_t d, uint16_t h) {
  const uint32_t hh = uint32_t(h) | uint32_t(h == 0);  // 1 when 0
  const uint32_t mag = D::template Div<16>(uint32_t(std::abs(int32_t(d))), hh);
  const uint32_t sign = uint32_t(int32_t(d) >> 31);  // all ones when d < 0
  return int32_t((mag ^ sign) - sign);
}

// 8.24 span gradient: sign(d) x (((|d| mod 256) x 2^24) div w).
template <class D>
uint32_t Gradient(int16_t d, uint32_t w) {
  const uint32_t mag = D::template Div<24>(uint32_t(std::abs(int32_t(d))) & 255u, w);
  const uint32_t sign = uint32_t(int32_t(d) >> 31);
  return (mag ^ sign) - sign;
}

// One edge: x, u, v in 16.16 and their slopes per row (all modulo 2^32).
struct Edge {
  uint32_t x, u, v;
  uint32_t sx, su, sv;
  void Step() {
    x += sx;
    u += su;
    v += sv;
  }
  void Steps(uint32_t k) {
    x += sx * k;
    u += su * k;
    v += sv * k;
  }
};

// Everything the fillers set up per triangle: ordered corners, both edges, span gradients.
struct Setup {
  Corner t, m, b;
  Edge shortEdge, longEdge;
  uint32_t gU, gV;  // 8.24 per pixel
};

template <class D>
Edge StartEdge(const Corner& from, const Corner& to) {
  const uint16_t h = uint16_t(to.y - from.y);
  Edge e;
  e.x = uint32_t(from.x) << 16;  // fraction 0
  e.u = uint32_t(from.u) << 16;
  e.v = uint32_t(from.v) << 16;
  e.sx = uint32_t(Slope<D>(int16_t(to.x - from.x), h));
  e.su = uint32_t(Slope<D>(int16_t(to.u - from.u), h));
  e.sv = uint32_t(Slope<D>(int16_t(to.v - from.v), h));
  return e;
}

// Corner order (top: first strictly smaller Y; bottom: last greater or equal) and the set-up.
template <class D = ExactDivide>
Setup MakeSetup(const TriangleRecord& r) {
  const Corner c[3] = {{r.X1, r.Y1, r.U1, r.V1}, {r.X2, r.Y2, r.U2, r.V2},
                       {r.X3, r.Y3, r.U3, r.V3}};
  // Worked out with no branch: the order is as good as random from one triangle to the next.
  const int first = int(c[1].y < c[0].y), last = int(c[1].y >= c[0].y);
  const int top = first + int(c[2].y < c[first].y) * (2 - first);
  const int bottom = last + int(c[2].y >= c[last].y) * (2 - last);
  Setup s;
  s.t = c[top];
  s.m = c[3 - top - bottom];
  s.b = c[bottom];
  s.shortEdge = StartEdge<D>(s.t, s.m);
  s.longEdge = StartEdge<D>(s.t, s.b);
  // The long edge at the middle row: bits 16..31 of slope x rows, signed 16-bit.
  const uint32_t rows = uint32_t(uint16_t(s.m.y - s.t.y));
  const int16_t xL = int16_t(s.t.x + int16_t(uint16_t((s.longEdge.sx * rows) >> 16)));
  const int16_t uL = int16_t(s.t.u + int16_t(uint16_t((s.longEdge.su * rows) >> 16)));
  const int16_t vL = int16_t(s.t.v + int16_t(uint16_t((s.longEdge.sv * rows) >> 16)));
  uint32_t w = uint32_t(std::abs(int32_t(s.m.x) - xL));
  if (w == 0) w = 1;
  // Middle corner minus the long edge's point, negated (16-bit) when the corner lies left of it.
  const int32_t flip = -int32_t(s.m.x < xL);  // all ones when negated
  const int16_t du = int16_t(((s.m.u - uL) ^ flip) - flip);
  const int16_t dv = int16_t(((s.m.v - vL) ^ flip) - flip);
  s.gU = Gradient<D>(du, w);
  s.gV = Gradient<D>(dv, w);
  return s;
}

// The short edge of the lower half: from the middle corner to the bottom, u and v from the
// integer parts of where they stand; their values themselves carry on.
inline void RestartShortEdge(Setup& s) {
  Edge& e = s.shortEdge;
  const uint16_t h = uint16_t(s.b.y - s.m.y);
  e.x = uint32_t(s.m.x) << 16;
  e.sx = uint32_t(Slope<ExactDivide>(int16_t(s.b.x - s.m.x), h));
  e.su = uint32_t(Slope<ExactDivide>(int16_t(s.b.u - IntPart(e.u)), h));
  e.sv = uint32_t(Slope<ExactDivide>(int16_t(s.b.v - IntPart(e.v)), h));
}

// A row's span: left and right pixel bounds after clipping, and u, v (8.24) at the first pixel.
struct Span {
  int32_t first, count;  // pixels first .. first + count - 1
  uint32_t u, v;
};

// Returns false when the row draws nothing. `whole` = the span starts from the integer parts of
// the edge's u and v (the displaced filler's upper half).
inline bool MakeSpan(const Setup& s, bool whole, Span& out) {
  const int32_t a = IntPart(s.longEdge.x), b = IntPart(s.shortEdge.x);
  const Edge& leftEdge = a < b ? s.longEdge : s.shortEdge;
  int32_t left = a < b ? a : b;
  int32_t right = a < b ? b : a;
  uint32_t u = leftEdge.u << 8, v = leftEdge.v << 8;  // 16.16 -> 8.24
  if (whole) {
    u = uint32_t(IntPart(leftEdge.u)) << 24;
    v = uint32_t(IntPart(leftEdge.v)) << 24;
  }
  if (left < 1) {
    u += s.gU * uint32_t(-left);
    v += s.gV * uint32_t(-left);
    left = 1;
  }
  if (left >= 321) return false;
  if (right >= 321) right = 320;
  if (right - left < 1) return false;
  out = {left - 1, right - left, u, v};
  return true;
}

// 8.24: the texel index is the top byte of v (row) and of u (column).
inline uint16_t Texel(uint32_t u, uint32_t v) { return uint16_t(((v >> 24) << 8) | (u >> 24)); }

// All three corners left of the screen or right of rightLimit (the corners in any order).
inline bool AllLeftOrRight(const TriangleRecord& r, int16_t rightLimit) {
  const int16_t xLeast = std::min(std::min(r.X1, r.X2), r.X3);
  const int16_t xMost = std::max(std::max(r.X1, r.X2), r.X3);
  return (xMost < 0) | (xLeast > rightLimit);
}

}  // namespace engine::raster
