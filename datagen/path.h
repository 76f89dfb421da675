// The flight scene's path file.
//
// Path file: 31-byte header (name as a length byte and up to 11 characters in 12 bytes, three
// signed scales, start angles A, B, C, start CamX, CamY, CamZ, an unused mode byte), then
// 13-byte keys (angles A, B, C, CamX, CamY, CamZ, mode: 1 even, 2 eased, other still).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

struct PathKey {
  uint16_t a = 0, b = 0, c = 0;
  int16_t camX = 0, camY = 0, camZ = 0;
  uint8_t mode = 0;
};

struct FlightPath {
  std::string object;  // DOS name of the object file
  int16_t scaleX = 100, scaleY = 100, scaleZ = 100;
  PathKey start;
  std::vector<PathKey> keys;
};

FlightPath MakeFlightPath();
std::vector<uint8_t> EncodePath(const FlightPath& p);
// Reads a path file back (for the tests and the contact sheet); a partial last key is dropped.
FlightPath DecodePath(const std::vector<uint8_t>& bytes);

}  // namespace datagen
