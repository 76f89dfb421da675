// The shared end of every frame loop: present the frame, then the loop's end test.
#pragma once
#include <cstdint>

// Presents the frame; true when the loop is to end (a key waits, or the music is past
// lastOrder).
bool FrameEnd(int16_t lastOrder);
// The same for a scene whose whole state between frames is the machine's (no locals of its
// own): the run may keep a saved state at this frame end and go on from it later.
bool FrameEndResumable(int16_t lastOrder);
// Whether the run goes on inside this scene from a saved state of such a frame end: the scene
// then skips its set-up and goes on with its next frame. True once.
bool ResumedWithin();
void SetResumedWithin();

// The same with the order position compared unsigned: lastOrder as 0..65535, so a negative one
// never ends the loop by the music.
bool FrameEndUnsigned(uint16_t lastOrder);
