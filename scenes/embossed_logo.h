// The embossed logo ball scene's per-frame pieces, each run and checked alone.
#pragma once
#include <cstdint>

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
