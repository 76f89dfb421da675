// What the scenes share for the whole run.
#include "scenes/scene_state.h"

Palette ScenePalette{};
uint16_t RowOffsets[256] = {};
BigBuffer LightMap;
EngineObject SceneObject;

bool ShowFades = false;
