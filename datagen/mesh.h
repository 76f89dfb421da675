// Objects for the data pack: points, triangular faces and point normals, and their files
// (.cof: LastPoint, LastFace, points, faces; .nrm: one biased byte triple per point).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace datagen {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Mesh {
  std::vector<Vec3> points;
  std::vector<Vec3> normals;                 // unit, one per point, pointing out of the surface
  std::vector<std::array<uint16_t, 3>> faces;  // corner indices

  // Appends another mesh, renumbering its faces.
  void Append(const Mesh& m);
  // Reverses the corner order of every face (normals keep pointing out).
  void FlipWinding();
};

// An ellipsoid with radii (rx, ry, rz) about c, its poles on the axis `poleAxis` (0 x, 1 y,
// 2 z), `segs` around and `rings` from pole to pole. Faces are wound counter-clockwise seen
// from outside (the right-hand normal points out).
Mesh Ellipsoid(Vec3 c, Vec3 radii, int poleAxis, int segs, int rings);
// A tube of radius `tube` along the (p, q) torus knot of radius `radius`, in the xy plane.
Mesh TorusKnot(int p, int q, double radius, double tube, int segs, int sides);

// The objects of the scenes. Winding: see each definition.
Mesh MakeKuler();   // a ball off the centre and a small counterweight (glow scene)
Mesh MakeTvr();     // a trefoil knot off the centre and a small moon (shuffled scene)
Mesh MakeBalls2();  // a ring of six balls round a bigger one (balls over zoom)
Mesh MakeKule();    // one ball (emboss scene, twin balls)
Mesh MakeSpel();    // the flight scene's ship, as stored (before the scene's quarter turns)

// The files. Coordinates are rounded to signed 16-bit, normals to bytes biased by 128.
std::vector<uint8_t> EncodeCof(const Mesh& m);
std::vector<uint8_t> EncodeNrm(const Mesh& m);
uint8_t NormalByte(double n);

}  // namespace datagen
