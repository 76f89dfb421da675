// The height-field scene's two raw files: the relief's shades ("cpix.yo") and heights ("cpix.hei").
#pragma once
#include <cstdint>
#include <vector>

namespace datagen {

// "cpix.yo": base shades, 320 x 200, mostly within 0..127. "cpix.hei": heights 0..255.
struct HeightField {
  std::vector<uint8_t> shade, height;
};
HeightField MakeHeightField();

}  // namespace datagen
