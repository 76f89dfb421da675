// Small routines the start-up and the scenes share around the 3D drawing.
#pragma once
#include <cstdint>

#include "display/screen.h"
#include "engine/engine_state.h"

void MakeLightMap(BigBuffer& map, uint8_t base, uint8_t noise);
void MakeShadePalette(uint8_t first);
void AverageBuffers(Seg a, Seg b, Seg dest);
void SwapPairsCopy(Seg source, Seg dest);
// The plain versions, a pair at a time (the references of the fast ones).
void AverageBuffersReference(Seg a, Seg b, Seg dest);
void SwapPairsCopyReference(Seg source, Seg dest);
void SmoothMap(Seg seg);
void MakeRowTable(uint16_t (&table)[256], int16_t step);
void SetTimerRate(uint16_t rate);
