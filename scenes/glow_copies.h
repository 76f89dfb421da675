// The five-copy glow scene's frame, run and checked alone.
#pragma once

// One frame, from the palette to the blends (no frame end).
void GlowCopiesFrame();
// What the scene sets up before its first frame.
void GlowCopiesSetup();
