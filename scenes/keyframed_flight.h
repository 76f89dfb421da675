// The keyframed flight scene's path file and step tables, each run and checked alone.
#pragma once
#include <cstdint>

#include "platform/files.h"

// A pose of the path: three angles and the camera offset.
struct FlightPose {
  uint16_t a = 0, b = 0, c = 0;
  int16_t camX = 0, camY = 0, camZ = 0;
};

// One key of the path file: the target pose and the mode (1 even, 2 eased, other: still).
struct FlightKey {
  FlightPose target;
  uint8_t mode = 0;
};

// The path file's 31-byte header.
struct FlightHeader {
  char name[12] = {};  // object file name, at most 11 characters, 0-terminated
  int16_t scaleX = 0, scaleY = 0, scaleZ = 0;
  FlightPose start;
  uint8_t startMode = 0;  // read and not used
};
inline constexpr uint32_t FlightHeaderBytes = 31;
inline constexpr uint32_t FlightKeyBytes = 13;

// The header from the file's first 31 bytes; bytes the file does not have read as 0.
FlightHeader ReadFlightHeader(platform::files::DosFile& file);
// The next 13-byte key. A record cut short by the end of the file gives false and a still key
// (mode 0): the partial record is ignored.
bool ReadFlightKey(platform::files::DosFile& file, FlightKey& key);

// The step of one angle towards its target on the 65535-unit ring of this interpolator.
int32_t FlightAngleStep(uint16_t target, uint16_t current);

// The six step tables of one key, 64 entries each.
struct FlightTables {
  uint16_t a[64], b[64], c[64];
  int16_t camX[64], camY[64], camZ[64];
};
// Builds the tables that move from `current` towards the key's target.
void BuildFlightTables(const FlightPose& current, const FlightKey& key, FlightTables& tables);
