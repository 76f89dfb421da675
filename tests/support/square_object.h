// A small valid object for tests and fuzz seeds: a flat square facing the viewer (both windings,
// so either face test keeps two faces), and point normals for it.
#pragma once
#include <cstdint>
#include <vector>

namespace testsupport {

// The .cof bytes: four points at (±half, ±half, 0), four faces.
inline std::vector<uint8_t> SquareCof(int16_t half) {
  std::vector<uint8_t> b;
  auto word = [&](int v) {  // little-endian 16-bit
    b.push_back(uint8_t(v & 255));
    b.push_back(uint8_t((v >> 8) & 255));
  };
  word(3);  // LastPoint
  word(3);  // LastFace
  const int pts[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
  for (auto& p : pts) {
    word(p[0]);
    word(p[1]);
    word(0);
  }
  const int faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 1, 0}, {3, 2, 0}};
  for (auto& f : faces)
    for (int v : f) word(v);
  return b;
}

// The .nrm bytes for the square's four points (biased by 128).
inline std::vector<uint8_t> SquareNrm() {
  std::vector<uint8_t> b;
  for (int i = 0; i < 4; ++i) {
    b.push_back(uint8_t(128 + 40 * (i & 1)));
    b.push_back(uint8_t(128 + 40 * (i >> 1)));
    b.push_back(20);
  }
  return b;
}

}  // namespace testsupport
