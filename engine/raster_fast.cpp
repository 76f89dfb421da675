// The fast mapped filler: the set-up with divisions by reciprocals, a row walk that passes the
// rows above a band in one jump, and spans of up to 16 pixels with no pixel loop; AVX2 long spans
// where the processor has them. The same bytes as the plain filler of raster.cpp.
#include "engine/cpu.h"
#include "engine/raster.h"
#include "engine/raster_fast.h"

using namespace engine::raster;

namespace {

// Out of line, so the dispatch in MappedTriangleRows stays small.
__attribute__((noinline)) void FillFastGrouped(const TriangleRecord& r, uint8_t* target,
                                               const uint8_t* map, int32_t y0, int32_t y1) {
  FillFast<GroupedSpans>(r, target, map, y0, y1);
}

}  // namespace

__attribute__((noinline)) void engine::raster::FillFastPortable(const TriangleRecord& r,
                                                                uint8_t* target,
                                                                const uint8_t* map, int32_t y0,
                                                                int32_t y1) {
  FillFast<PortableSpans>(r, target, map, y0, y1);
}

void MappedTriangleRows(const TriangleRecord& r, uint8_t* target, const uint8_t* map,
                        int32_t y0, int32_t y1) {
  if (NothingInRows(r, y0, y1)) return;
  if (map == target) {
    FillFastGrouped(r, target, map, y0, y1);
    return;
  }
  if constexpr (engine::Avx2Build) {
    if (engine::HaveAvx512()) {
      FillFastAvx512(r, target, map, y0, y1);
      return;
    }
    if (engine::HaveAvx2()) {
      FillFastAvx2(r, target, map, y0, y1);
      return;
    }
  }
  FillFastPortable(r, target, map, y0, y1);
}

void MappedTriangleBatch(const TriangleRecord* r, uint8_t* const* targets,
                         const uint8_t* const* maps, uint32_t n) {
  if constexpr (engine::Avx2Build) {
    if (engine::HaveAvx512()) {
      bool apart = true;  // no map is its target (such a face goes the grouped way)
      for (uint32_t k = 0; k < n; ++k) apart &= maps[k] != targets[k];
      if (apart) {
        FillFastAvx512Batch(r, targets, maps, n);
        return;
      }
    }
  }
  for (uint32_t k = 0; k < n; ++k) MappedTriangleRows(r[k], targets[k], maps[k], 0, 200);
}
