// What the scenes share for the whole run: the state the timeline sets up and each scene leaves to
// the next, and the one port setting they read.
#pragma once
#include <cstdint>

#include "display/palette.h"
#include "engine/engine_state.h"
#include "engine/object.h"

extern Palette ScenePalette;
extern uint16_t RowOffsets[256];
extern BigBuffer LightMap;
extern EngineObject SceneObject;

// Show the opening fade from white and the flash at the start of each pattern, which as the
// scenes stand have no lasting effect on the screen (--show-fades).
extern bool ShowFades;
