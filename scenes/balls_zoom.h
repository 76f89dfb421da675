// The balls-over-zooming-metal scene's pieces: the background, the object, one whole frame.
#pragma once
#include <cstdint>

#include "display/screen.h"

// Fills all 64000 bytes of dst from the 256-wide map src, magnified by zoom / 256 about the
// map point (columnBase, rowBase) in the scene's own mirrored offset form.
void ZoomBackground(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src, Seg dst);
// The plain version of ZoomBackground, pixel by pixel (the reference of the fast one).
void ZoomBackgroundReference(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src,
                             Seg dst);
void DrawBallsObject();
void BallsZoomFrame();
