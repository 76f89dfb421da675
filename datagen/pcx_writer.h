// Writes 256-colour PCX files (version 5, run-length, palette trailer), 320 x 200 unless a
// picture says otherwise.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace datagen {

inline constexpr int PicW = 320, PicH = 200, PicBytes = PicW * PicH;

// 256 x (red, green, blue), each a 6-bit DAC value 0..63.
using Palette6 = std::array<uint8_t, 768>;

// One picture: palette indices row by row, pixel (x, y) at y * width + x, and its colours.
struct Picture {
  int width = PicW, height = PicH;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(PicBytes, 0);
  Palette6 palette{};
};

// The whole file: 128-byte header, each scan line encoded on its own, 0x0C, 768 palette bytes
// (6-bit values widened to 8 bits, so a loader that shifts right by 2 gets them back).
std::vector<uint8_t> EncodePCX(const Picture& pic);

}  // namespace datagen
