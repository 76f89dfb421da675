// Object generators: ellipsoids and a knot tube, with normals taken from the surface itself.
#include "datagen/mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace datagen {
namespace {

constexpr double Pi = std::numbers::pi;

Vec3 Normalize(Vec3 v) {
  double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (l == 0) return {0, 0, 0};
  return {v.x / l, v.y / l, v.z / l};
}
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// (a, b, c) with the pole axis moved from z to `axis`, keeping the handedness.
Vec3 FromZPole(Vec3 v, int axis) {
  if (axis == 0) return {v.z, v.x, v.y};
  if (axis == 1) return {v.y, v.z, v.x};
  return v;
}

// Turns every face so that its right-hand normal agrees with the surface normals at its corners.
void OrientOutward(Mesh& m) {
  for (auto& f : m.faces) {
    Vec3 n = Cross(Sub(m.points[f[1]], m.points[f[0]]), Sub(m.points[f[2]], m.points[f[0]]));
    Vec3 out = {m.normals[f[0]].x + m.normals[f[1]].x + m.normals[f[2]].x,
                m.normals[f[0]].y + m.normals[f[1]].y + m.normals[f[2]].y,
                m.normals[f[0]].z + m.normals[f[1]].z + m.normals[f[2]].z};
    if (n.x * out.x + n.y * out.y + n.z * out.z < 0) std::swap(f[1], f[2]);
  }
}

}  // namespace

void Mesh::Append(const Mesh& m) {
  uint16_t base = uint16_t(points.size());
  points.insert(points.end(), m.points.begin(), m.points.end());
  normals.insert(normals.end(), m.normals.begin(), m.normals.end());
  for (auto f : m.faces) faces.push_back({uint16_t(f[0] + base), uint16_t(f[1] + base), uint16_t(f[2] + base)});
}

void Mesh::FlipWinding() {
  for (auto& f : faces) std::swap(f[1], f[2]);
}

Mesh Ellipsoid(Vec3 c, Vec3 radii, int poleAxis, int segs, int rings) {
  Mesh m;
  auto put = [&](Vec3 unit) {
    Vec3 u = FromZPole(unit, poleAxis);
    m.points.push_back({c.x + u.x * radii.x, c.y + u.y * radii.y, c.z + u.z * radii.z});
    m.normals.push_back(Normalize({u.x / radii.x, u.y / radii.y, u.z / radii.z}));
  };
  put({0, 0, 1});  // north pole, index 0
  for (int i = 1; i < rings; ++i) {
    double th = Pi * i / rings;
    for (int j = 0; j < segs; ++j) {
      double ph = 2 * Pi * j / segs;
      put({std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)});
    }
  }
  put({0, 0, -1});  // south pole
  auto ring = [&](int i, int j) { return uint16_t(1 + (i - 1) * segs + (j % segs)); };
  uint16_t south = uint16_t(m.points.size() - 1);
  for (int j = 0; j < segs; ++j) m.faces.push_back({0, ring(1, j), ring(1, j + 1)});
  for (int i = 1; i < rings - 1; ++i)
    for (int j = 0; j < segs; ++j) {
      m.faces.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      m.faces.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  for (int j = 0; j < segs; ++j) m.faces.push_back({south, ring(rings - 1, j + 1), ring(rings - 1, j)});
  OrientOutward(m);
  return m;
}

Mesh TorusKnot(int p, int q, double radius, double tube, int segs, int sides) {
  Mesh m;
  auto centre = [&](double t) {
    double r = radius * (0.62 + 0.38 * std::cos(q * t));
    return Vec3{r * std::cos(p * t), r * std::sin(p * t), radius * 0.38 * std::sin(q * t)};
  };
  for (int i = 0; i < segs; ++i) {
    double t = 2 * Pi * i / segs;
    Vec3 c = centre(t);
    Vec3 tan = Normalize(Sub(centre(t + 1e-4), centre(t - 1e-4)));
    Vec3 side = Normalize(Cross(tan, c));  // a frame that turns with the curve
    if (side.x == 0 && side.y == 0 && side.z == 0) side = {0, 0, 1};
    Vec3 up = Cross(side, tan);
    for (int k = 0; k < sides; ++k) {
      double a = 2 * Pi * k / sides;
      Vec3 n = {side.x * std::cos(a) + up.x * std::sin(a), side.y * std::cos(a) + up.y * std::sin(a),
                side.z * std::cos(a) + up.z * std::sin(a)};
      m.points.push_back({c.x + n.x * tube, c.y + n.y * tube, c.z + n.z * tube});
      m.normals.push_back(n);
    }
  }
  auto idx = [&](int i, int k) { return uint16_t((i % segs) * sides + (k % sides)); };
  for (int i = 0; i < segs; ++i)
    for (int k = 0; k < sides; ++k) {
      m.faces.push_back({idx(i, k), idx(i + 1, k), idx(i + 1, k + 1)});
      m.faces.push_back({idx(i, k), idx(i + 1, k + 1), idx(i, k + 1)});
    }
  OrientOutward(m);
  return m;
}

// Glow scene: five copies drawn with the positive-cross faces, so the balls are wound
// counter-clockwise seen from outside. The copies turn about the object's centre: two big balls
// at the ends of a diagonal, which every one of the five rotations moves, so each copy puts a
// pair of its own about the middle and the ten fill much of the screen. Their farthest reach
// (out + big, 160 units, 460 after the scene's depth scale) stays well short of the eye at 600.
Mesh MakeKuler() {
  const double u = 1 / std::sqrt(3.0), out = 110, big = 50;
  Mesh m = Ellipsoid({out * u, out * u, out * u}, {big, big, big}, 2, 14, 9);
  m.Append(Ellipsoid({-out * u, -out * u, -out * u}, {big, big, big}, 2, 14, 9));
  return m;
}

// Shuffled scene: positive-cross faces, outward winding. The scene turns the object about a
// point 100 units along x from its centre, so the knot sits 100 units the other way and stays
// in front of the eye; a small moon on the far side makes centring the object by its box leave
// the knot there (the moon swings round behind and past the eye).
Mesh MakeTvr() {
  Mesh m = TorusKnot(2, 3, 38, 10, 120, 8);
  double left = 0;
  for (Vec3& p : m.points) {
    p.x -= 100;
    left = std::min(left, p.x);
  }
  const double moon = 8;
  m.Append(Ellipsoid({-left - moon, 0, 0}, {moon, moon, moon}, 2, 8, 6));
  return m;
}

// Balls over zoom: only negative-cross faces are drawn, so the winding is reversed.
Mesh MakeBalls2() {
  // The scene turns the object about the point (-100, -47, 0) from its centre (the camera
  // offset it finds), so the ring sits there and keeps the middle of the screen; a speck on the
  // far side makes centring the object by its box leave the ring where it is.
  const double cx = -100, cy = -47, reach = 47, speck = 3;
  Mesh m = Ellipsoid({cx, cy, 0}, {24, 24, 24}, 2, 16, 10);
  for (int k = 0; k < 6; ++k) {
    double a = 2 * std::numbers::pi * k / 6;
    double z = (k % 2 ? 12 : -12);
    m.Append(Ellipsoid({cx + 34 * std::cos(a), cy + 34 * std::sin(a), z}, {13, 13, 13}, 2, 16, 10));
  }
  m.Append(Ellipsoid({-cx + reach - speck, -cy + reach - speck, 0}, {speck, speck, speck}, 2, 6, 4));
  m.FlipWinding();
  return m;
}

// Two balls about one centre: a big one wound outward and a small one wound inward. The twin-ball
// scene draws the positive-cross faces: the big ball's near side (the small one hides inside
// it), scaled by half again, a third of the screen high. The emboss scene draws the negative
// ones: the small ball's near side, whole over the farthest part of its swing (from 122 units
// before the eye to past it), in front of the big ball's far half seen from inside, which fills
// the screen behind it.
Mesh MakeKule() {
  Mesh m = Ellipsoid({0, 0, 0}, {105, 105, 105}, 2, 24, 16);
  Mesh inner = Ellipsoid({0, 0, 0}, {20, 20, 20}, 2, 16, 10);
  inner.FlipWinding();
  m.Append(inner);
  return m;
}

// The ship as stored: nose along +z, wings across y, fin and canopy up along +x (the flight
// scene looks at it along x, from above). That scene draws negative-cross faces, so the
// winding is reversed.
Mesh MakeSpel() {
  Mesh m = Ellipsoid({0, 0, 0}, {16, 20, 88}, 2, 16, 14);     // hull
  m.Append(Ellipsoid({-2, 0, -14}, {4.5, 92, 30}, 1, 14, 10));  // wings
  m.Append(Ellipsoid({24, 0, -52}, {26, 4, 22}, 0, 10, 8));     // tail fin
  m.Append(Ellipsoid({-6, -34, -34}, {10, 10, 38}, 2, 12, 8));  // engines
  m.Append(Ellipsoid({-6, 34, -34}, {10, 10, 38}, 2, 12, 8));
  m.Append(Ellipsoid({12, 0, 34}, {9, 11, 26}, 2, 12, 8));      // canopy
  m.FlipWinding();
  return m;
}

uint8_t NormalByte(double n) {
  return uint8_t(std::clamp<long>(std::lround(n * 127.0) + 128, 1, 255));
}

std::vector<uint8_t> EncodeCof(const Mesh& m) {
  std::vector<uint8_t> out;
  auto word = [&](int v) {
    out.push_back(uint8_t(v & 255));
    out.push_back(uint8_t((v >> 8) & 255));
  };
  word(int(m.points.size()) - 1);
  word(int(m.faces.size()) - 1);
  for (const Vec3& p : m.points) {
    word(int(std::lround(p.x)));
    word(int(std::lround(p.y)));
    word(int(std::lround(p.z)));
  }
  for (const auto& f : m.faces) {
    word(f[0]);
    word(f[1]);
    word(f[2]);
  }
  return out;
}

std::vector<uint8_t> EncodeNrm(const Mesh& m) {
  std::vector<uint8_t> out;
  for (const Vec3& n : m.normals) {
    out.push_back(NormalByte(n.x));
    out.push_back(NormalByte(n.y));
    out.push_back(NormalByte(n.z));
  }
  return out;
}

}  // namespace datagen
