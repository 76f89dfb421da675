// The program's icon, made from the title card: "Q71" in fire on a clear ground.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

// size x size pixels, RGBA row by row, the same bytes on every call.
std::vector<uint8_t> MakeIcon(int size);

// Writes MakeIcon(size) as a PNG; throws on failure.
void WriteIcon(const std::string& pngPath, int size);

}  // namespace datagen
