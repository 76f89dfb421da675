// The height-field scene's per-frame pieces, each run and checked alone.
#pragma once
#include <cstdint>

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
// The plain version of RenderHeightField, one offset after the other with the source worked out
// for each (the reference of the fast one).
void RenderHeightFieldReference(const uint8_t* heights, const uint8_t* shades,
                                const uint8_t* lookup, uint8_t* target,
                                const uint8_t (&wave)[256], uint8_t k, uint8_t r,
                                uint16_t jitter);
