// Lines and the two triangle fillers.
#pragma once
#include <cstdint>

#include "display/screen.h"

// The hand-over record from RenderScene to the fillers.
struct TriangleRecord {
  int16_t U1, V1, X1, Y1;
  int16_t U2, V2, X2, Y2;
  int16_t U3, V3, X3, Y3;
  Seg TargetSeg;
  Seg MapSeg;
};
extern TriangleRecord CurTriangle;

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, Seg target);
// Fill CurTriangle from its map (columns 0..318, rows 0..199 of the target).
void MappedTriangle();
// The same for record r with its buffers given, only rows y0 .. y1 - 1 (0 <= y0 < y1 <= 200): the
// bytes those rows get from the whole triangle.
void MappedTriangleRows(const TriangleRecord& r, uint8_t* target, const uint8_t* map,
                        int32_t y0, int32_t y1);
// Faces drawn in order, face k as MappedTriangleRows(r[k], targets[k], maps[k], 0, 200): the
// same bytes, a later face over an earlier one (the fast filler sets up several at once).
void MappedTriangleBatch(const TriangleRecord* r, uint8_t* const* targets,
                         const uint8_t* const* maps, uint32_t n);
// The plain version of MappedTriangle (the reference of the fast one).
void MappedTriangleReference(const TriangleRecord& t);
// As MappedTriangle, lookups displaced by AltMapSeg1 / AltMapSeg2.
void DisplacedTriangle();
