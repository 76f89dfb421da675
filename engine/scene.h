// Adding objects to the scene, depth sorting, and drawing the scene.
#pragma once
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/object.h"

void ADDOBJECT(const EngineObject& obj, BinaryAngle a, BinaryAngle b, BinaryAngle c,
               uint8_t colour, int16_t centreX, int16_t centreY, int16_t depthOffset,
               uint8_t faceMode, Seg mapSeg, Seg targetSeg);
void SortFaces();
void RenderScene();

// Per-face shift tables for the face shift (indexed by face number).
extern platform::HeapArray<int16_t> FaceShiftX, FaceShiftY;
