// The per-frame pieces of the last four scenes (embossed logo, flight, height field, twin balls),
// as functions of their own so that each can be run and checked alone.
#pragma once
#include <cmath>
#include <cstdint>

#include "display/screen.h"
#include "engine/numeric.h"
#include "engine/object.h"
#include "platform/files.h"

inline constexpr engine::Extended Pi = engine::Pi;

// Extended-precision value rounded to nearest, ties to even (the low 32 bits).
inline int32_t RoundNearest(engine::Extended v) { return engine::Round32(v); }

// ---- Embossed logo ball scene ----

// Palette level per music row (index = CurrentRow, 0..63), each 44..63, drawn once per run.
extern uint8_t RowFadeLevels[64];

// Light position for song position p = 64 * order + row: (v * 256 + u) mod 65536.
uint16_t EmbossLightOffset(int32_t p);

// map[d] := light[(gy * 256 + gx + l + d) mod 65536] for d = 65535 down to 1, with the gradients
// gx, gy the byte differences of the relief's right/left and lower/upper neighbours (16-bit wrap).
// Offset 0 of the map is not written. All three are 65536-byte blocks.
void EmbossPass(const uint8_t* relief, const uint8_t* light, uint8_t* map, uint16_t l);
// The same, one offset at a time from the top (the reference of the fast one).
void EmbossPassReference(const uint8_t* relief, const uint8_t* light, uint8_t* map, uint16_t l);

// ---- Keyframed flight scene ----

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

// ---- Height-field scene ----

// 256 x 256 lookup: rows 0..127 hold row + Random(10) per byte, rows 128..255 hold 0 (one draw
// per byte, row by row).
void FillHeightLookup(uint8_t* map);
// The wave table of a frame: p the breathing offset (2..12), q the time offset.
void MakeWaveTable(uint8_t p, uint8_t q, uint8_t (&wave)[256]);
// The same, worked out anew on every call (the reference of the kept tables).
void MakeWaveTableReference(uint8_t p, uint8_t q, uint8_t (&wave)[256]);
// The source offset pixel d reads, jitter added (16-bit wrap). Offsets 64000..65535 lie past the
// data files; they read the data continued from its start (offset - 64000).
inline uint16_t HeightSource(uint16_t d, uint16_t jitter) {
  const uint16_t o = uint16_t(d + jitter);
  return o < 64000 ? o : uint16_t(o - 64000);
}
// target[d] := lookup[row * 256 + h] for d = 63999 down to 1, h and s the height and shade at
// the jittered source, row = s + wave[h + k] + r (mod 256). Offset 0 is not written.
void RenderHeightField(const uint8_t* heights, const uint8_t* shades, const uint8_t* lookup,
                       uint8_t* target, const uint8_t (&wave)[256], uint8_t k, uint8_t r,
                       uint16_t jitter);

// ---- Pulsing twin ball scene ----

// One point swollen or shrunk: `phase` = 4 * row + ticks (only its low bits count).
void DeformPoint(int16_t x, int16_t y, int16_t z, uint32_t phase, int16_t& ox, int16_t& oy,
                 int16_t& oz);
// Rewrites the work object's points from the ball at rest (row and ticks read anew per point)
// and copies the point normals unchanged.
void DeformBall(const EngineObject& rest, EngineObject& work);
// The two balls of one frame, added to the scene from the same deformed work object.
void AddTwinBalls(const EngineObject& work, uint32_t ticks, Seg map, Seg target);
