// The 256-colour PCX loader: run-length data straight into a buffer, palette kept aside.
#pragma once
#include <cstdint>
#include <string_view>

#include "display/palette.h"
#include "display/screen.h"

// The palette of the last picture loaded, 6-bit; black until the first load.
extern Palette PicturePalette;

// Loads a picture into Target (missing file: nothing happens). BlackFirst = 1 blacks the DAC.
void LoadPCX(std::string_view name, Seg target, uint8_t blackFirst);
// Sends PicturePalette to the DAC, entries 0..255.
void ShowPicturePalette();
