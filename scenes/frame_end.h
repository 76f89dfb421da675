// The shared end of every frame loop: present the frame, then the loop's end test.
#pragma once
#include <cstdint>

// Presents the frame; true when the loop is to end (a key waits, or the music is past
// lastOrder).
bool FrameEnd(int16_t lastOrder);
// The same with the order position compared unsigned: lastOrder as 0..65535, so a negative one
// never ends the loop by the music.
bool FrameEndUnsigned(uint16_t lastOrder);
