// The pulsing twin ball scene's per-frame pieces, each run and checked alone.
#pragma once
#include <cstdint>

#include "display/screen.h"
#include "engine/object.h"

// One point swollen or shrunk: `phase` = 4 * row + ticks (only its low bits count).
void DeformPoint(int16_t x, int16_t y, int16_t z, uint32_t phase, int16_t& ox, int16_t& oy,
                 int16_t& oz);
// Rewrites the work object's points from the ball at rest (row and ticks read anew per point)
// and copies the point normals unchanged.
void DeformBall(const EngineObject& rest, EngineObject& work);
// The two balls of one frame, added to the scene from the same deformed work object.
void AddTwinBalls(const EngineObject& work, uint32_t ticks, Seg map, Seg target);
