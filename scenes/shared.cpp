// The runner's state shared with the scenes.
#include "scenes/shared.h"

Palette ScenePalette{};
uint16_t RowOffsets[256] = {};
BigBuffer LightMap;
EngineObject SceneObject;
