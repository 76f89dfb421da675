// The fast mapped fillers this processor can run, by name: the portable one everywhere, the
// AVX2 and AVX-512 ones where the processor has them (MappedTriangle picks the last).
#pragma once
#include <vector>

#include "engine/cpu.h"
#include "engine/raster_fast.h"

namespace enginetest {

struct NamedFiller {
  const char* name;
  void (*fill)(const TriangleRecord& r, uint8_t* target, const uint8_t* map, int32_t y0,
               int32_t y1);
};

inline std::vector<NamedFiller> FastFillers() {
  std::vector<NamedFiller> out = {{"portable", &engine::raster::FillFastPortable}};
#if ENGINE_AVX2
  if (engine::HaveAvx2()) out.push_back({"avx2", &engine::raster::FillFastAvx2});
  if (engine::HaveAvx512()) out.push_back({"avx512", &engine::raster::FillFastAvx512});
#endif
  return out;
}

}  // namespace enginetest
