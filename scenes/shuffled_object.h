// The pixel-shuffled object scene's frame, run and checked alone.
#pragma once

// One frame, from the palette to the metal-picture flash.
void ShuffledObjectFrame();
// What the scene sets up before its first frame.
void ShuffledObjectSetup();
