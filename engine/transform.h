// Object transforms and the rotation matrix M(A, B, C).
#pragma once
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/object.h"

// m[0..8] = m1..m9, each held as a single.
struct Matrix {
  float m[9];
};
Matrix MakeMatrix(BinaryAngle a, BinaryAngle b, BinaryAngle c);

void ScaleObject(EngineObject& obj, int16_t sx, int16_t sy, int16_t sz);
void RotateObject(EngineObject& obj, BinaryAngle a, BinaryAngle b, BinaryAngle c);
void RotatePoint(int16_t x, int16_t y, int16_t z, int16_t& ox, int16_t& oy, int16_t& oz,
                 BinaryAngle a, BinaryAngle b, BinaryAngle c);
void WobbleObject(EngineObject& obj, int16_t px, int16_t py, int16_t pz, int16_t ax, int16_t ay,
                  int16_t az);
void CenterObject(EngineObject& obj);
