// Smooth point normals: a normal per face, their average at each point, rescaled into bytes.
// The scene arrays serve as working storage, so the engine must be installed and big enough.
#include <cmath>
#include <string>

#include "engine/engine_state.h"
#include "engine/object.h"
#include "platform/console.h"
#include "real/numeric.h"

namespace {

using platform::console::Write;
using platform::console::WriteLn;

struct Cursor {
  int x = 0, y = 0;
  void Note() {
    x = platform::console::CursorX();
    y = platform::console::CursorY();
  }
  void Show(uint32_t n) const {
    platform::console::SetCursor(x, y);
    Write(std::to_string(n));
  }
};

// round(sqrt(|sum|)) + 3, the sum of squares formed in 32 bits.
int32_t Length(int32_t x, int32_t y, int32_t z) {
  const uint32_t sum = uint32_t(x) * uint32_t(x) + uint32_t(y) * uint32_t(y) +
                       uint32_t(z) * uint32_t(z);
  return real::Round32(real::Sqrt(real::Fabs(real::Extended(int32_t(sum))))) + 3;
}

void Guard(const EngineObject& obj) {
  if (!EngineInstalled)
    EngineFatal({"Mega fatal error!!!!!!",
                 "-Engine- was not installed!!! Exiting procedure Calcnormals"});
  if (MaxFaces < obj.LastFace)
    EngineFatal({"Mega fatal error!!!!!",
                 "Not enough -Engine *FACES*- installed to calculate normals!",
                 "Current engine faces : " + std::to_string(MaxFaces),
                 "Demanded amount      : " + std::to_string(obj.LastFace)});
  if (MaxPoints < obj.LastPoint)
    EngineFatal({"Mega fatal error!!!!!",
                 "Not enough -Engine *POINTS*- installed to calculate normals!",
                 "Current engine points : " + std::to_string(MaxPoints),
                 "Demanded amount       : " + std::to_string(obj.LastPoint)});
}

// Face normals into SceneV1..SceneV3, each scaled to a rounded length below 128.
void FaceNormals(const EngineObject& obj, const Cursor& at) {
  for (uint32_t j = 0; j <= obj.LastFace; ++j) {
    const uint16_t f = uint16_t(j);
    if (Verbose) at.Show(j);
    const uint16_t i1 = obj.FaceV1[f], i2 = obj.FaceV2[f], i3 = obj.FaceV3[f];
    // Edges as 16-bit differences.
    const int16_t e1x = int16_t(obj.PointX[i1] - obj.PointX[i2]);
    const int16_t e1y = int16_t(obj.PointY[i1] - obj.PointY[i2]);
    const int16_t e1z = int16_t(obj.PointZ[i1] - obj.PointZ[i2]);
    const int16_t e2x = int16_t(obj.PointX[i2] - obj.PointX[i3]);
    const int16_t e2y = int16_t(obj.PointY[i2] - obj.PointY[i3]);
    const int16_t e2z = int16_t(obj.PointZ[i2] - obj.PointZ[i3]);
    // The cross product in 32 bits (wrapping).
    int32_t nx = int32_t(uint32_t(e1y * e2z) - uint32_t(e1z * e2y));
    int32_t ny = int32_t(uint32_t(e1z * e2x) - uint32_t(e1x * e2z));
    int32_t nz = int32_t(uint32_t(e1x * e2y) - uint32_t(e1y * e2x));
    int32_t len = Length(nx, ny, nz);
    do {
      nx = real::Round32(real::Extended(nx) / len * 127);
      ny = real::Round32(real::Extended(ny) / len * 127);
      nz = real::Round32(real::Extended(nz) / len * 127);
      len = Length(nx, ny, nz);
    } while (len >= 128);
    SceneV1[f] = uint16_t(nx);
    SceneV2[f] = uint16_t(ny);
    SceneV3[f] = uint16_t(nz);
  }
}

// Adds face f's normal to point p's sums (16-bit) and counts the corner (8-bit).
inline void AddCorner(EngineObject& obj, uint16_t p, uint16_t f) {
  ScreenX[p] = int16_t(ScreenX[p] + int16_t(SceneV1[f]));
  ScreenY[p] = int16_t(ScreenY[p] + int16_t(SceneV2[f]));
  PointDepth[p] = int16_t(PointDepth[p] + int16_t(SceneV3[f]));
  obj.NormX[p] = uint8_t(obj.NormX[p] + 1);
}

// The plain averaging: every face is scanned for every point.
void AveragePerPoint(EngineObject& obj, uint16_t i) {
  for (uint32_t k = 0; k <= obj.LastFace; ++k) {
    const uint16_t f = uint16_t(k);
    if (obj.FaceV1[f] == i) AddCorner(obj, i, f);
    if (obj.FaceV2[f] == i) AddCorner(obj, i, f);
    if (obj.FaceV3[f] == i) AddCorner(obj, i, f);
  }
}

// The same sums in one pass over the faces (addition modulo 2^16 and 2^8 does not care about
// the order). Corners past the last point match no point in the plain scan, so they are skipped.
void AverageOnePass(EngineObject& obj) {
  for (uint32_t k = 0; k <= obj.LastFace; ++k) {
    const uint16_t f = uint16_t(k);
    const uint16_t v[3] = {obj.FaceV1[f], obj.FaceV2[f], obj.FaceV3[f]};
    for (uint16_t p : v)
      if (p <= obj.LastPoint) AddCorner(obj, p, f);
  }
}

void Rescale(EngineObject& obj, const Cursor& at) {
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    if (Verbose) at.Show(n);
    const int c = obj.NormX[i] == 0 ? 1 : obj.NormX[i];  // a point on no face: c = 1
    const int16_t px = int16_t(ScreenX[i] / c);
    const int16_t py = int16_t(ScreenY[i] / c);
    const int16_t pz = int16_t(PointDepth[i] / c);
    const int32_t len = Length(px, py, pz);
    obj.NormX[i] = uint8_t(px * 128 / len + 128);
    obj.NormY[i] = uint8_t(py * 128 / len + 128);
    obj.NormZ[i] = uint8_t(pz * 128 / len + 128);
  }
}

void Normals(EngineObject& obj, bool onePass) {
  Guard(obj);
  const std::string lastFace = std::to_string(obj.LastFace);
  const std::string lastPoint = std::to_string(obj.LastPoint);
  if (Verbose) {
    WriteLn();
    WriteLn("Calculating object normals");
    WriteLn("Faces: " + lastFace + "     Points: " + lastPoint);
    WriteLn();
    Write("Calc face norms (0.." + lastFace + ")");
  }
  Cursor at;
  at.Note();
  FaceNormals(obj, at);

  if (Verbose) {
    WriteLn();
    WriteLn("Face norms -> Pnt norms (0.." + lastPoint + ")  zzzZZ");
    at.Note();
  }
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    obj.NormX[i] = 0;
    ScreenX[i] = ScreenY[i] = PointDepth[i] = 0;
  }
  if (onePass) AverageOnePass(obj);
  int counter = 10;  // shows 0, 11, 22, ...
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    if (Verbose && ++counter > 10) {
      at.Show(n);
      counter = 0;
    }
    if (!onePass) AveragePerPoint(obj, uint16_t(n));
  }

  if (Verbose) {
    at.Show(obj.LastPoint);
    WriteLn();
    WriteLn("Pnt norms length (0.." + lastPoint + ")");
    at.Note();
  }
  Rescale(obj, at);
}

}  // namespace

void Calcnormals(EngineObject& obj) { Normals(obj, true); }

void CalcnormalsPlain(EngineObject& obj) { Normals(obj, false); }
