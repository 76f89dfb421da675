// The engine's object and its files (.cof points and faces, .nrm point normals).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/memory.h"

struct EngineObject {
  uint16_t LastFace = 0;   // highest face index
  uint16_t LastPoint = 0;  // highest point index
  platform::HeapArray<uint8_t> NormX, NormY, NormZ;     // biased by 128
  platform::HeapArray<int16_t> PointX, PointY, PointZ;  // object space
  platform::HeapArray<uint16_t> FaceV1, FaceV2, FaceV3; // corner point indices
};

void LoadObject(std::string_view name, EngineObject& obj);
void LoadNormals(std::string_view name, EngineObject& obj);
void FreeObject(EngineObject& obj);
// Smooth point normals from the faces (borrows the scene arrays as working storage).
void Calcnormals(EngineObject& obj);
// The same, averaging by a scan of every face for every point (the reference of Calcnormals).
void CalcnormalsPlain(EngineObject& obj);
