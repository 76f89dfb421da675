// The shared end of every frame loop: present the frame, then the loop's end test.
#pragma once
#include <cstdint>

// Presents the frame; true when the loop is to end (a key waits, or the music is past
// lastOrder).
bool FrameEnd(int16_t lastOrder);
