// The per-frame steps of the opening: the picture transition and the first three 3D scenes.
// Each scene procedure is its set-up followed by these steps in a loop; they are exposed so a
// single frame can be drawn and checked on its own.
#pragma once
#include <cstdint>

#include "display/screen.h"

// Picture transition.
// The jitter offset of one frame (rows first, then columns): two draws of Random(3), or of
// Random(row - 29) once the row is past 32.
uint16_t TransitionJitter(uint8_t row);
// The palette of one frame: the fade from white over the first 63 ticks (shown only with
// ShowFades), then the whitening over rows 49..63 or the picture's own colours.
void TransitionPalette(uint8_t row, uint32_t ticks);
// The picture of one frame: noise at ticks 5, 12, 20, 30, 40 and after 100; otherwise PicSeg
// moved up/left by the linear offset s, in doubled colour indices one frame in ten.
void TransitionPicture(uint32_t ticks, uint16_t s);
// True for the ticks at which a frame shows only noise.
bool TransitionNoiseTick(uint32_t ticks);

// Five-copy glow scene: one frame, from the palette to the blends (no frame end).
void GlowCopiesFrame();

// Pixel-shuffled object scene: one frame, from the palette to the metal-picture flash.
void ShuffledObjectFrame();

// Balls over zooming metal: the background, the object, one whole frame.
// Fills all 64000 bytes of dst from the 256-wide map src, magnified by zoom / 256 about the
// map point (columnBase, rowBase) in the scene's own mirrored offset form.
void ZoomBackground(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src, Seg dst);
// The plain version of ZoomBackground, pixel by pixel (the reference of the fast one).
void ZoomBackgroundReference(uint16_t columnBase, uint16_t rowBase, int16_t zoom, Seg src,
                             Seg dst);
void DrawBallsObject();
void BallsZoomFrame();
