// The pixel-shuffled copy to the screen and its offset tables, built by the shuffled object scene
// and reused by the flight scene.
#pragma once
#include <cstdint>

#include "display/screen.h"
#include "engine/cpu.h"

extern uint16_t SineOffsets[257];
extern uint16_t CosineOffsets[257];
extern uint16_t ColumnSource[321];
extern uint16_t RowSource[201];

// Builds SineOffsets and CosineOffsets from RowOffsets.
void MakeShuffleOffsets();
// Rebuilds ColumnSource and RowSource from the offset tables.
void MakeShuffleSources();
// screen[y * 320 + x] := src[RowSource[y + 1] + ColumnSource[x + 1]], last offset first; an
// offset at or above 64000 (past the image) gives colour 0.
void ShuffledCopy(Seg src);
// The same from the 64000-byte image `in` to `out`, and its plain version (the reference).
void ShuffledCopyPass(const uint8_t* in, uint8_t* out);
void ShuffledCopyPassReference(const uint8_t* in, uint8_t* out);
// Rows y0 .. y1 - 1 of the fast one in AVX2 code, apart from each other, for a column table that
// repeats every four columns, four bytes on (shuffle_avx2.cpp; only where the build holds AVX2
// code and HaveAvx2()).
ENGINE_AVX2_TARGET void ShuffleRowsAvx2(const uint8_t* in, uint8_t* out, int y0, int y1);
