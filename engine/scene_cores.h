// The scene made and drawn on several cores (scene_cores.cpp), and the pieces of the one pass
// (scene.cpp) that it shares out. Each shared pass gives the bytes of the one pass; each returns
// false, having done nothing, where the work is not shared out (one part, or too little work),
// and the one pass runs instead.
#pragma once
#include <cstdint>
#include <utility>

#include "engine/object.h"
#include "engine/raster.h"
#include "engine/transform.h"

namespace engine::scene {

// ---- Pieces of the one pass (scene.cpp) ----

// Points from .. to - 1 of the object projected: PointDepth, ScreenX, ScreenY.
void ProjectPoints(const EngineObject& obj, const Matrix& m, int16_t centreX, int16_t centreY,
                   int16_t depthOffset, uint32_t from, uint32_t to);
// A kept face: its scene points and its depth key.
struct KeptFace {
  uint16_t a, b, c;
  int16_t key;
};
// The kept faces among faces from .. to - 1 of the object, in order, into out; their count.
uint32_t KeepFaces(const EngineObject& obj, uint32_t from, uint32_t to, KeptFace* out);
// The kept face at scene position k.
void PutFace(uint16_t k, uint16_t pa, uint16_t pb, uint16_t pc, int16_t key);

// Method 1: quicksort, ascending key, left part first. Both scans stop on keys equal to the
// pivot, so equal keys change places. The scans never leave l .. r, so the sort runs on a copy
// of the keys beside their face numbers and the order is written back once.
struct KeyedFace {
  int16_t key;
  uint16_t face;
};

// One partition of l .. r: afterwards l .. j and i .. r are left to sort, and what lies between
// them is in place.
inline void Partition(KeyedFace* a, int32_t l, int32_t r, int32_t& i, int32_t& j) {
  i = l, j = r;
  // The middle position in 32 bits; the same as the 16-bit sum whenever that does not wrap.
  const int16_t x = a[(l + r) / 2].key;
  do {
    while (a[i].key < x) ++i;
    while (a[j].key > x) --j;
    if (i <= j) {
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
  } while (i <= j);
}

// Sorts l .. r.
void QuickSort(KeyedFace* a, int32_t l, int32_t r);

// The record of face f with corners a, b, c (its buffers left as they are).
void LoadFace(TriangleRecord& t, uint16_t f, uint16_t a, uint16_t b, uint16_t c);

// ---- The same on several cores (scene_cores.cpp) ----

// ProjectPoints for the whole object.
bool ProjectPointsOnCores(const EngineObject& obj, const Matrix& m, int16_t centreX,
                          int16_t centreY, int16_t depthOffset);
// The object's kept faces put in place after SceneFaceCount; their count in kept.
bool AppendFacesOnCores(const EngineObject& obj, uint32_t& kept);
// The quicksort of a[0 .. n - 1].
bool QuickSortOnCores(KeyedFace* a, int32_t n);
// RenderScene's drawing, with owner[f] the slot of face f for f < reach.
bool RenderSceneOnCores(uint32_t reach, const uint8_t* owner);

}  // namespace engine::scene
