// The balls-over-zooming-metal scene's pieces: the background, the object, one whole frame.
#pragma once
#include <cstdint>

#include "display/screen.h"
#include "engine/cpu.h"

// Fills all 64000 bytes of dst from the 256-wide map src, magnified by zoom / 256 about the
// map point (columnBase, rowBase) in the scene's own mirrored offset form.
void ZoomBackground(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src, Seg dst);
// The plain version of ZoomBackground, pixel by pixel (the reference of the fast one).
void ZoomBackgroundReference(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src,
                             Seg dst);
// One row of the fast one in AVX2 code, eight pixels at a time (balls_zoom_avx2.cpp; only where
// the build holds AVX2 code and HaveAvx2()): pixel x reads map[rowPart - column[x]] (16-bit
// offsets).
ENGINE_AVX2_TARGET void ZoomRowAvx2(uint8_t* o, const uint8_t* map, uint16_t rowPart,
                                    const uint16_t* column);
void DrawBallsObject();
void BallsZoomFrame();
// What the scene sets up before its first frame.
void BallsZoomSetup();
