// The scenes' passes in AVX2 code, beside their plain twins in the scene files (the tests hold
// them to those bit for bit). Only where the build holds AVX2 code (ENGINE_AVX2) and only called
// where HaveAvx2().
#pragma once
#include <cstdint>

#include "engine/cpu.h"

// One row of the zoom of the balls scene, eight pixels at a time: pixel x reads
// map[rowPart - column[x]] (16-bit offsets).
ENGINE_AVX2_TARGET void ZoomRowAvx2(uint8_t* o, const uint8_t* map, uint16_t rowPart,
                                    const uint16_t* column);
// Rows y0 .. y1 - 1 of the pixel-shuffled copy from `in` to `out`, apart from each other, for a
// column table that repeats every four columns, four bytes on.
ENGINE_AVX2_TARGET void ShuffleRowsAvx2(const uint8_t* in, uint8_t* out, int y0, int y1);
