// A plain view of an object as a scene adds it: the rotation M(A, B, C), the projection
// screen = rotated * 256 / depth with depth = rz * Perspective / 32 + offset (at most -3), the
// screen cross-product face test and the depth window. Used to check the objects against the
// scenes and to draw the contact sheet.
#pragma once
#include <cstdint>
#include <vector>

#include "datagen/art_canvas.h"
#include "datagen/mesh.h"

namespace datagen {

struct Rotation {
  double m[9];  // rows: screen x, screen y, depth
};
// M(A, B, C) with the engine's sine table (entry i = sin(i * pi / 1024), as a single).
Rotation RotationM(uint16_t a, uint16_t b, uint16_t c);

struct SceneView {
  int perspective = 32;
  int depthOffset = 0;
  int centreX = 160, centreY = 100;
  bool drawNeg = false, drawPos = true;
  int nearDepth = -32000, farDepth = 0;
  int camX = 0, camY = 0, camZ = 0;
  uint16_t a = 0, b = 0, c = 0;
};

struct ProjectedFace {
  uint16_t face;
  int key;        // sum of the three corner depths
  int cross;      // the screen cross product as the face test sees it
  bool kept;      // passes the orientation and the depth window
  bool facing;    // its right-hand normal points towards the eye (in depth space)
};

struct Projection {
  std::vector<int> sx, sy, depth;
  std::vector<ProjectedFace> faces;
};

// Points are taken rounded to integers, as the object file stores them.
Projection Project(const Mesh& m, const SceneView& v);

// Draws the kept faces farthest first, flat-shaded by their corner normals; wire = outline too.
void DrawView(Canvas& canvas, const Mesh& m, const SceneView& v, Rgb tint, bool wire = false);

}  // namespace datagen
