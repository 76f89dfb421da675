// The runner's state that the scenes share, alive for the whole run.
#pragma once
#include <cstdint>

#include "display/palette.h"
#include "engine/engine_state.h"
#include "engine/object.h"

extern Palette ScenePalette;
extern uint16_t RowOffsets[256];
extern BigBuffer LightMap;
extern EngineObject SceneObject;
