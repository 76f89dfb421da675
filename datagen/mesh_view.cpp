// The scene-like projection of an object and a flat-shaded drawing of it.
#include "datagen/mesh_view.h"

#include <algorithm>
#include <cmath>

namespace datagen {
namespace {

// The 16-bit angle spans one turn; dropping five bits leaves 2048 steps, so 16384 gives step 512
// and a sine of 1. The pass through float rounds each value to single precision.
double TableSin(uint16_t a) {
  return double(float(std::sin(double(a >> 5) * 3.14159265358979323846 / 1024)));
}
double S(uint16_t a) { return TableSin(a); }
// Subtracting a quarter turn wraps in 16 bits: K(0) reads angle 49152 and gives -1.
double K(uint16_t a) { return TableSin(uint16_t(a - 16384)); }  // the negated cosine

}  // namespace

// Products of two negated cosines lose their sign, so three zero angles give the identity matrix.
Rotation RotationM(uint16_t A, uint16_t B, uint16_t C) {
  double sa = S(A), ka = K(A), sb = S(B), kb = K(B), sc = S(C), kc = K(C);
  return {{kb * kc + sb * sa * sc, -kb * sc + kc * sb * sa, ka * sb, ka * sc, ka * kc, -sa,
           -kc * sb + kb * sa * sc, sb * sc + kb * kc * sa, kb * ka}};
}

Projection Project(const Mesh& m, const SceneView& v) {
  Rotation r = RotationM(v.a, v.b, v.c);
  Projection p;
  size_t n = m.points.size();
  p.sx.resize(n);
  p.sy.resize(n);
  p.depth.resize(n);
  std::vector<double> rx(n), ry(n), dz(n);
  for (size_t i = 0; i < n; ++i) {
    // Rounded as EncodeCof stores them. The offset goes in before the rotation, so the object
    // turns about the point at minus the camera offset.
    double x = double(std::lround(m.points[i].x) + v.camX);
    double y = double(std::lround(m.points[i].y) + v.camY);
    double z = double(std::lround(m.points[i].z) + v.camZ);
    rx[i] = x * r.m[0] + y * r.m[1] + z * r.m[2];
    ry[i] = x * r.m[3] + y * r.m[4] + z * r.m[5];
    long rz = std::lround(x * r.m[6] + y * r.m[7] + z * r.m[8]);
    long d = ((rz * v.perspective) >> 5) + v.depthOffset;
    // Unlike d, this depth is neither rounded down by the shift nor clamped, so the facing test
    // still holds for points past the eye.
    dz[i] = double(rz) * v.perspective / 32.0 + v.depthOffset;
    // Depth is negative in front of the eye. Stopping at -3 avoids a division by zero and a change
    // of sign: x = 100 at depth -600 gives 25600 / -600 = -42, mirrored on both axes.
    if (d >= -3) d = -3;
    long sx = std::lround(rx[i]) * 256 / d, sy = std::lround(ry[i]) * 256 / d;
    // With this limit, two points differ by at most 32000, which still fits 16 signed bits.
    p.sx[i] = int(std::clamp(sx, -16000L, 16000L)) + v.centreX;
    p.sy[i] = int(std::clamp(sy, -16000L, 16000L)) + v.centreY;
    p.depth[i] = int(d);
  }
  for (size_t j = 0; j < m.faces.size(); ++j) {
    auto [ia, ib, ic] = m.faces[j];
    // The face test on 16-bit values, halved as the scene does before multiplying.
    int a = p.sx[ib] - p.sx[ic], b = p.sx[ib] - p.sx[ia];
    int c = p.sy[ib] - p.sy[ic], d = p.sy[ib] - p.sy[ia];
    // All four shrink together, which keeps the two products in proportion. Each test below sees
    // the values already halved by those before it, so their order affects the result.
    auto half = [&] { a >>= 1, b >>= 1, c >>= 1, d >>= 1; };
    if (d < -127) half();
    if (b < -127) half();
    if (a < -127) half();
    if (c < -127) half();
    if (d >= 127) half();
    if (b >= 127) half();
    if (a >= 127) half();
    if (c >= 127) half();
    // The wrap to 16 bits decides the sign: 40000 becomes -25536 and counts as negative.
    int cross = int16_t(uint16_t(a * d - c * b));
    // A sum, not a mean, so nearDepth and farDepth are compared with three times a corner's depth.
    int key = p.depth[ia] + p.depth[ib] + p.depth[ic];
    bool kept = ((v.drawNeg && cross < 0) || (v.drawPos && cross >= 0)) && v.nearDepth < key &&
                key < v.farDepth;
    // Facing in depth space: the eye is at the origin, depth grows towards it.
    double ux = rx[ib] - rx[ia], uy = ry[ib] - ry[ia], uz = dz[ib] - dz[ia];
    double wx = rx[ic] - rx[ia], wy = ry[ic] - ry[ia], wz = dz[ic] - dz[ia];
    double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    bool facing = -(nx * rx[ia] + ny * ry[ia] + nz * dz[ia]) > 0;
    // Rejected faces are stored too, with kept false; DrawView filters them.
    p.faces.push_back({uint16_t(j), key, cross, kept, facing});
  }
  return p;
}

void DrawView(Canvas& canvas, const Mesh& m, const SceneView& v, Rgb tint, bool wire) {
  Projection p = Project(m, v);
  Rotation r = RotationM(v.a, v.b, v.c);
  std::vector<ProjectedFace> order;
  for (const auto& f : p.faces)
    if (f.kept) order.push_back(f);
  // Farthest first, as the lowest key is the most distant, so nearer faces paint over them; ties
  // keep the mesh's order.
  std::stable_sort(order.begin(), order.end(), [](auto& x, auto& y) { return x.key < y.key; });
  // Light from the upper left and in front, in rotated space (screen axes are flipped).
  const double lx = -0.45, ly = -0.5, lz = 0.74;
  for (const auto& f : order) {
    auto [ia, ib, ic] = m.faces[f.face];
    double nx = 0, ny = 0, nz = 0;
    for (uint16_t i : {ia, ib, ic}) {
      // The normal as its file stores it, biased bytes back to a vector.
      double x = (NormalByte(m.normals[i].x) - 128) / 127.0, y = (NormalByte(m.normals[i].y) - 128) / 127.0,
             z = (NormalByte(m.normals[i].z) - 128) / 127.0;
      nx += x * r.m[0] + y * r.m[1] + z * r.m[2];
      ny += x * r.m[3] + y * r.m[4] + z * r.m[5];
      nz += x * r.m[6] + y * r.m[7] + z * r.m[8];
    }
    // The small term prevents division by zero when the corner normals cancel out.
    double len = std::sqrt(nx * nx + ny * ny + nz * nz) + 1e-9;
    double lit = std::max(0.0, (nx * lx + ny * ly + nz * lz) / len);
    // Faces turned from the light keep 18% of the tint.
    float k = float(0.18 + 0.82 * lit);
    Rgb col{tint.r * k, tint.g * k, tint.b * k};
    int x0 = p.sx[ia], y0 = p.sy[ia], x1 = p.sx[ib], y1 = p.sy[ib], x2 = p.sx[ic], y2 = p.sy[ic];
    // A triangle wholly off the canvas gets a minimum above its maximum, and the loops don't run.
    int minx = std::max(0, std::min({x0, x1, x2})), maxx = std::min(canvas.w - 1, std::max({x0, x1, x2}));
    int miny = std::max(0, std::min({y0, y1, y2})), maxy = std::min(canvas.h - 1, std::max({y0, y1, y2}));
    long area = long(x1 - x0) * (y2 - y0) - long(x2 - x0) * (y1 - y0);
    if (area == 0) continue;
    for (int y = miny; y <= maxy; ++y)
      for (int x = minx; x <= maxx; ++x) {
        // The three weights add up to area and share its sign inside, whichever way the face is
        // wound.
        long w0 = long(x1 - x) * (y2 - y) - long(x2 - x) * (y1 - y);
        long w1 = long(x2 - x) * (y0 - y) - long(x0 - x) * (y2 - y);
        long w2 = long(x0 - x) * (y1 - y) - long(x1 - x) * (y0 - y);
        bool in = area > 0 ? (w0 >= 0 && w1 >= 0 && w2 >= 0) : (w0 <= 0 && w1 <= 0 && w2 <= 0);
        if (!in) continue;
        // A weight below a twelfth of the area means the pixel is near a side: with area 1200,
        // below 100.
        bool edge = wire && (std::labs(w0) < std::labs(area) / 12 || std::labs(w1) < std::labs(area) / 12 ||
                             std::labs(w2) < std::labs(area) / 12);
        canvas.at(x, y) = edge ? Rgb{col.r * 0.6f, col.g * 0.6f, col.b * 0.6f} : col;
      }
  }
}

}  // namespace datagen
