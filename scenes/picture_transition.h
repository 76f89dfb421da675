// The picture transition's per-frame steps, each run and checked alone.
#pragma once
#include <cstdint>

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
