// One PNG with every picture of the pack and each object drawn as its scene places it.
#pragma once
#include <string>

namespace datagen {

// Throws on failure.
void WriteContactSheet(const std::string& pngPath);

}  // namespace datagen
