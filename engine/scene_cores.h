// The scene made and drawn on several cores (scene_cores.cpp), and the pieces of the one pass
// (scene.cpp) that it shares out. Each shared pass gives the bytes of the one pass; each returns
// false, having done nothing, where the work is not shared out (one part, or too little work),
// and the one pass runs instead.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/cpu.h"
#include "engine/exact_dot.h"
#include "engine/object.h"
#include "engine/raster.h"
#include "engine/transform.h"

namespace engine::scene {

// ---- Pieces of the one pass (scene.cpp) ----

// Points from .. to - 1 of the object projected: PointDepth, ScreenX, ScreenY.
void ProjectPoints(const EngineObject& obj, const Matrix& m, int16_t centreX, int16_t centreY,
                   int16_t depthOffset, uint32_t from, uint32_t to);
// The same in x87 extended precision throughout: what ProjectPoints gives for every matrix.
void ProjectPointsReference(const EngineObject& obj, const Matrix& m, int16_t centreX,
                            int16_t centreY, int16_t depthOffset, uint32_t from, uint32_t to);
// ProjectPoints of points from .. to - 1, eight at a time, with AVX2 (scene_avx2.cpp; only called
// where HaveAvx2(), on rows that are exact, for points whose places do not wrap past the 16-bit
// index); returns where it stopped (the last points, fewer than eight, are left).
ENGINE_AVX2_TARGET uint32_t ProjectPointsAvx2(const EngineObject& obj, const ExactRow& rowX,
                                              const ExactRow& rowY, const ExactRow& rowZ,
                                              int16_t centreX, int16_t centreY,
                                              int16_t depthOffset, uint32_t from, uint32_t to);
// The map coordinates (MapU, MapV) of the object's points 0 .. count - 1, eight at a time, with
// AVX2 (scene_avx2.cpp; as ProjectPointsAvx2, on exact rows, places that do not wrap); returns
// where it stopped.
ENGINE_AVX2_TARGET uint32_t MapPointsAvx2(const EngineObject& obj, const ExactRow& rowU,
                                          const ExactRow& rowV, uint32_t count);
// A kept face: its scene points and its depth key.
struct KeptFace {
  uint16_t a, b, c;
  int16_t key;
};
// The kept faces among faces from .. to - 1 of the object, in order, into out; their count.
uint32_t KeepFaces(const EngineObject& obj, uint32_t from, uint32_t to, KeptFace* out);
// The kept face at scene position k.
void PutFace(uint16_t k, uint16_t pa, uint16_t pb, uint16_t pc, int16_t key);
// The kept faces among the object's faces 0 .. count - 1 put in place after SceneFaceCount, as
// PutFace puts them, sixteen faces at a time with AVX-512 (scene_avx512.cpp; only called where
// HaveAvx512() and SceneFaceCount + count <= 65536); their count.
ENGINE_AVX512_TARGET uint32_t AppendFacesAvx512(const EngineObject& obj, uint32_t count);

// Method 1: quicksort, ascending key, left part first. Both scans stop on keys equal to the
// pivot, so equal keys change places. The scans never leave l .. r, so the sort runs on a copy
// of the keys beside their face numbers and the order is written back once.
struct KeyedFace {
  int16_t key;
  uint16_t face;
};

// The plain scans of a partition from i and j on, up to where they cross: each stops on a key
// not beyond the pivot x, and the two stops are exchanged.
inline void ScanToCrossing(KeyedFace* a, int16_t x, int32_t i, int32_t j, int32_t& iOut,
                           int32_t& jOut) {
  while (i <= j) {
    while (a[i].key < x) ++i;
    while (a[j].key > x) --j;
    if (i <= j) {
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
  }
  iOut = i, jOut = j;
}

// A partition's way to find a side's stops in a block of w keys, the plain one: each comparison
// adds to a count, with no branch on the keys. Offsets into the block, in scan order; their count.
struct PlainStops {
  int16_t x;  // the pivot's key
  // The left scan's stops among the w keys from p up (keys not below x).
  int32_t Left(const KeyedFace* p, int32_t w, uint8_t* stop) const {
    int32_t n = 0;
    for (int32_t k = 0; k < w; ++k) {
      stop[n] = uint8_t(k);
      n += int32_t(p[k].key >= x);
    }
    return n;
  }
  // The right scan's stops among the w keys from p down (keys not above x).
  int32_t Right(const KeyedFace* p, int32_t w, uint8_t* stop) const {
    int32_t n = 0;
    for (int32_t k = 0; k < w; ++k) {
      stop[n] = uint8_t(k);
      n += int32_t(p[-k].key <= x);
    }
    return n;
  }
};

// One partition of l .. r (Hoare's: each scan stops on a key not beyond the pivot, the stops
// exchanged in pairs): afterwards l .. j and i .. r are left to sort, and what lies between them
// is in place. From 16 keys on, the stops are found a block of up to 16 keys at a time on each
// side by Stops (made from the pivot's key), then exchanged in pairs: the k-th stop from the left
// with the k-th from the right, as the scans pair them. The two sides' blocks never overlap, so
// every stop is found on keys no exchange has touched yet and the exchanges are those of the
// scans. Where the keys between the blocks run out, the scans go on from the next stop on each
// side to where they cross.
template <class Stops>
inline void PartitionWith(KeyedFace* a, int32_t l, int32_t r, int32_t& iOut, int32_t& jOut) {
  int32_t i = l, j = r;  // in locals: the scans' stores through the references cannot alias a
  // The middle position in 32 bits; the same as the 16-bit sum whenever that does not wrap.
  const int16_t x = a[(l + r) / 2].key;
  constexpr int32_t Block = 16;
  if (r - l + 1 < Block) {  // short ranges (most of them): the blocks' set-up costs more than the scans
    ScanToCrossing(a, x, i, j, iOut, jOut);
    return;
  }
  const Stops stops{x};
  // Offsets into the side's block, and 8 bytes spare for a way that writes 8 at a time.
  uint8_t stopL[Block + 8], stopR[Block + 8];
  int32_t nL = 0, nR = 0, kL = 0, kR = 0;  // stops found, stops exchanged
  int32_t baseL = i, baseR = j;  // the blocks' first positions (the right one counts down)
  int32_t from = i, to = j;      // the keys from .. to are not scanned yet
  for (;;) {
    if (kL == nL) {
      const int32_t w = std::min(Block, to - from + 1);
      if (w <= 0) break;
      baseL = from, kL = 0;
      nL = stops.Left(a + from, w, stopL);
      from += w;
    }
    if (kR == nR) {
      const int32_t w = std::min(Block, to - from + 1);
      if (w <= 0) break;
      baseR = to, kR = 0;
      nR = stops.Right(a + to, w, stopR);
      to -= w;
    }
    const int32_t pairs = std::min(nL - kL, nR - kR);
    for (int32_t k = 0; k < pairs; ++k)
      std::swap(a[baseL + stopL[kL + k]], a[baseR - stopR[kR + k]]);
    kL += pairs, kR += pairs;
  }
  // Where each scan stands: at its next stop found, or past the keys its blocks scanned; from
  // there the scans go on as before up to where they cross.
  i = kL < nL ? baseL + stopL[kL] : from;
  j = kR < nR ? baseR - stopR[kR] : to;
  ScanToCrossing(a, x, i, j, iOut, jOut);
}

// The partition with the plain stops.
inline void Partition(KeyedFace* a, int32_t l, int32_t r, int32_t& iOut, int32_t& jOut) {
  PartitionWith<PlainStops>(a, l, r, iOut, jOut);
}

// Sorts l .. r.
void QuickSort(KeyedFace* a, int32_t l, int32_t r);

// The same sort with AVX2 (sort_avx2.cpp; only called where HaveAvx2()): the blocks' stops found
// eight keys to a vector, and ranges of up to ShortRange keys put in place at once.
constexpr int32_t ShortRange = 6;
ENGINE_AVX2_TARGET void QuickSortAvx2(KeyedFace* a, int32_t l, int32_t r);

// Partition of l .. r, r - l + 1 >= 16, with AVX-512 (sort_avx512.cpp; only called where
// HaveSortAvx512()): each side's block of 16 faces in a register, the pairs of a round exchanged
// by compressing and expanding the blocks' stops.
#if ENGINE_AVX2
#define ENGINE_SORT512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,bmi2")))
#else
#define ENGINE_SORT512_TARGET
#endif
ENGINE_SORT512_TARGET void PartitionAvx512(KeyedFace* a, int32_t l, int32_t r, int32_t& iOut,
                                           int32_t& jOut);
// Whether PartitionAvx512 may run here: AVX-512 and BMI2 (its bit deposit).
inline bool HaveSortAvx512() {
#if ENGINE_AVX2
  static const bool yes = HaveAvx512() && __builtin_cpu_supports("bmi2");
  return yes;
#else
  return false;
#endif
}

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
