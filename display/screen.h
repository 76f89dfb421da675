// Mode control, the three shared off-screen buffers and the whole-buffer operations.
#pragma once
#include <cstdint>

#include "platform/memory.h"

using Seg = platform::Seg;
inline constexpr Seg ScreenSeg = platform::ScreenSeg;

extern Seg PicSeg;    // 64000 bytes
extern Seg NoiseSeg;  // 65536 bytes (requested as 65535), also read as a 256 x 256 map
extern Seg WorkSeg;   // 64000 bytes

// Console text through the BIOS, so it shows in mode 13h too.
void DisplayStartup();

void SetGraphMode();  // mode 13h, screen all index 0, BIOS palette
void SetTextMode();   // mode 3, screen cleared

void ClearBuffer(Seg buf, uint8_t colour);
void CopyBuffer(Seg src, Seg dst);
// One smoothing pass, bottom to top, in place (offsets 63680 down to 321).
void BlurBuffer(Seg buf);
// The same pass one offset at a time (the reference of the fast one).
void BlurBufferReference(Seg buf);
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

void AllocPicSeg();
void AllocNoiseSeg();
void AllocWorkSeg();
void FreePicSeg();
void FreeNoiseSeg();
void FreeWorkSeg();
// The three shared buffers taken from the heap in the start-up's order (PicSeg, NoiseSeg,
// WorkSeg), and given back in the same order.
void AllocSharedBuffers();
void FreeSharedBuffers();
