// Object transforms (scale, rotate, wobble, centre) and the rotation matrix M(A, B, C).
#include "engine/transform.h"

#include <cmath>

#include "real/numeric.h"

using real::Extended;
using real::Round16;

Matrix MakeMatrix(BinaryAngle a, BinaryAngle b, BinaryAngle c) {
  // K is the negated cosine; the entries depend on that sign.
  const Extended sa = S(a), ka = K(a), sb = S(b), kb = K(b), sc = S(c), kc = K(c);
  Matrix m;
  m.m[0] = float(kb * kc + sb * sa * sc);
  m.m[1] = float(-kb * sc + kc * sb * sa);
  m.m[2] = float(ka * sb);
  m.m[3] = float(ka * sc);
  m.m[4] = float(ka * kc);
  m.m[5] = float(-sa);
  m.m[6] = float(-kc * sb + kb * sa * sc);
  m.m[7] = float(sb * sc + kb * kc * sa);
  m.m[8] = float(kb * ka);
  return m;
}

void ScaleObject(EngineObject& obj, int16_t sx, int16_t sy, int16_t sz) {
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    // The product exactly in 32 bits, the division by 100 in floating point.
    obj.PointX[i] = Round16(Extended(int32_t(obj.PointX[i]) * sx) / 100);
    obj.PointY[i] = Round16(Extended(int32_t(obj.PointY[i]) * sy) / 100);
    obj.PointZ[i] = Round16(Extended(int32_t(obj.PointZ[i]) * sz) / 100);
  }
}

void RotateObject(EngineObject& obj, BinaryAngle a, BinaryAngle b, BinaryAngle c) {
  const Extended sa = S(a), ka = K(a), sb = S(b), kb = K(b), sc = S(c), kc = K(c);
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    // The camera offset stays in the stored points.
    const int16_t X = int16_t(obj.PointX[i] + CamX);
    const int16_t Y = int16_t(obj.PointY[i] + CamY);
    const int16_t Z = int16_t(obj.PointZ[i] + CamZ);
    // About x by A, about y by B, about z by C; the intermediate values as singles.
    const Extended x1 = float(X);
    const Extended y1 = float(Y * ka - Z * sa);
    const Extended z1 = float(Y * sa + Z * ka);
    const Extended x2 = float(z1 * sb + x1 * kb);
    obj.PointZ[i] = Round16(z1 * kb - x1 * sb);
    obj.PointX[i] = Round16(x2 * kc - y1 * sc);
    obj.PointY[i] = Round16(x2 * sc + y1 * kc);
  }
}

void RotatePoint(int16_t x, int16_t y, int16_t z, int16_t& ox, int16_t& oy, int16_t& oz,
                 BinaryAngle a, BinaryAngle b, BinaryAngle c) {
  const Matrix m = MakeMatrix(a, b, c);
  const Extended X = x, Y = y, Z = z;
  ox = Round16(X * m.m[0] + Y * m.m[1] + Z * m.m[2]);
  oy = Round16(X * m.m[3] + Y * m.m[4] + Z * m.m[5]);
  oz = Round16(X * m.m[6] + Y * m.m[7] + Z * m.m[8]);
}

void WobbleObject(EngineObject& obj, int16_t px, int16_t py, int16_t pz, int16_t ax, int16_t ay,
                  int16_t az) {
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    const Extended X = obj.PointX[i], Y = obj.PointY[i], Z = obj.PointZ[i];
    // Exact sine and cosine; x drives z, y drives x, z drives y.
    const int16_t dz = Round16(real::Cos(X / px * real::Pi) * ax);
    const int16_t dx = Round16(real::Sin(Y / py * real::Pi) * ay);
    const int16_t dy = Round16(real::Cos(Z / pz * real::Pi) * az);
    obj.PointZ[i] = int16_t(obj.PointZ[i] + dz);
    obj.PointX[i] = int16_t(obj.PointX[i] + dx);
    obj.PointY[i] = int16_t(obj.PointY[i] + dy);
  }
}

void CenterObject(EngineObject& obj) {
  int32_t lo[3] = {obj.PointX[0], obj.PointY[0], obj.PointZ[0]};
  int32_t hi[3] = {lo[0], lo[1], lo[2]};
  for (uint32_t n = 1; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    const int32_t p[3] = {obj.PointX[i], obj.PointY[i], obj.PointZ[i]};
    for (int k = 0; k < 3; ++k) {
      if (p[k] < lo[k]) lo[k] = p[k];
      if (p[k] > hi[k]) hi[k] = p[k];
    }
  }
  // 32-bit divisions truncating toward zero: a span of 2..5 moves by -3.
  const int32_t dx = -(hi[0] + lo[0]) / 2;
  const int32_t dy = -(hi[1] + lo[1]) / 2;
  const int32_t dz = -(hi[2] + lo[2]) / 2;
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    obj.PointX[i] = int16_t(obj.PointX[i] + dx);
    obj.PointY[i] = int16_t(obj.PointY[i] + dy);
    obj.PointZ[i] = int16_t(obj.PointZ[i] + dz);
  }
}
