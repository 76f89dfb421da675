// ADDOBJECT (projection, face test, map coordinates, object slot), the three depth sorts and
// the face dispatch of RenderScene.
#include "engine/scene.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/exact_dot.h"
#include "engine/raster.h"
#include "engine/scene_cores.h"
#include "engine/transform.h"
#include "platform/memory.h"
#include "real/numeric.h"

using real::Round32;
using engine::ExactRow;
using namespace engine::scene;

platform::HeapArray<int16_t> FaceShiftX, FaceShiftY;

namespace {

void Guard(const EngineObject& obj) {
  if (!EngineInstalled)
    EngineFatal({"Mega fatal error!!!!!!",
                 "-Engine- was not installed!!! Exiting procedure ADDOBJECT"});
  // In 32 bits, so a count near 65535 cannot wrap past the check.
  if (uint32_t(obj.LastFace) + SceneFaceCount > MaxFaces)
    EngineFatal({"Mega fatal error!!!!!", "Not enough -Engine *FACES*- installed to ADDOBJECT!",
                 "Current engine faces :  " + std::to_string(MaxFaces),
                 "Object faces         :  " + std::to_string(obj.LastFace)});
  if (uint32_t(obj.LastPoint) + ScenePointCount > MaxPoints)
    EngineFatal({"Mega fatal error!!!!!",
                 "Not enough -Engine *POINTS*- installed to ADD OBJECT!",
                 "Current engine points :  " + std::to_string(MaxPoints),
                 "Object points         :  " + std::to_string(obj.LastPoint)});
}

int32_t Clamp16000(int32_t v) { return std::clamp<int32_t>(v, -16000, 16000); }

// Scaled depth: floor(rz x Perspective / 32) as 16 bits, then the object's offset; at most -3
// (at or behind the viewer).
int16_t PointDepthOf(int32_t rz, int16_t depthOffset) {
  int16_t depth = int16_t(int32_t(uint32_t(rz) * uint32_t(int32_t(Perspective))) >> 5);
  depth = int16_t(depth + depthOffset);
  return depth >= -3 ? int16_t(-3) : depth;
}

// A screen coordinate: r x 256 / depth toward zero, clamped, around the centre.
int16_t ScreenOf(int32_t r, int16_t depth, int16_t centre) {
  return int16_t(Clamp16000(int32_t(uint32_t(r) * 256u) / depth) + centre);
}

// A line face: its three edges in the slot's colour.
void DrawFaceLines(const ObjectSlot& slot, uint16_t a, uint16_t b, uint16_t c) {
  DrawLine(ScreenX[a], ScreenY[a], ScreenX[b], ScreenY[b], slot.Colour, slot.TargetSeg);
  DrawLine(ScreenX[c], ScreenY[c], ScreenX[b], ScreenY[b], slot.Colour, slot.TargetSeg);
  DrawLine(ScreenX[a], ScreenY[a], ScreenX[c], ScreenY[c], slot.Colour, slot.TargetSeg);
}

}  // namespace

// Three passes over the points, one per row of the matrix, so each keeps its three entries in
// x87 registers: the depth first, then the screen column and the screen row, which divide by it.
// Points from .. to - 1 of the object.
void engine::scene::ProjectPointsReference(const EngineObject& obj, const Matrix& m, int16_t centreX,
                                  int16_t centreY, int16_t depthOffset, uint32_t from,
                                  uint32_t to) {
  const uint16_t first = ScenePointCount;
  // The camera-relative point, in 16 bits.
  auto point = [&](uint16_t i, real::Extended& x, real::Extended& y, real::Extended& z) {
    x = int16_t(obj.PointX[i] + CamX);
    y = int16_t(obj.PointY[i] + CamY);
    z = int16_t(obj.PointZ[i] + CamZ);
  };
  const real::Extended m6 = m.m[6], m7 = m.m[7], m8 = m.m[8];
  for (uint32_t n = from; n < to; ++n) {
    real::Extended x, y, z;
    point(uint16_t(n), x, y, z);
    PointDepth[uint16_t(first + n)] = PointDepthOf(Round32(x * m6 + y * m7 + z * m8), depthOffset);
  }
  // One screen coordinate from one matrix row.
  auto screen = [&](const float* row, platform::HeapArray<int16_t>& out, int16_t centre) {
    const real::Extended r0 = row[0], r1 = row[1], r2 = row[2];
    for (uint32_t n = from; n < to; ++n) {
      real::Extended x, y, z;
      point(uint16_t(n), x, y, z);
      const uint16_t p = uint16_t(first + n);
      out[p] = ScreenOf(Round32(x * r0 + y * r1 + z * r2), PointDepth[p], centre);
    }
  };
  screen(&m.m[0], ScreenX, centreX);
  screen(&m.m[3], ScreenY, centreY);
}

// Where the matrix's rows are exact in 64-bit integers for every 16-bit point (exact_dot.h;
// rotation matrices nearly always are), each point in one pass; otherwise the x87 passes.
void engine::scene::ProjectPoints(const EngineObject& obj, const Matrix& m, int16_t centreX,
                                  int16_t centreY, int16_t depthOffset, uint32_t from,
                                  uint32_t to) {
  const ExactRow rowX(&m.m[0], 32768), rowY(&m.m[3], 32768), rowZ(&m.m[6], 32768);
  if (!(rowX.exact && rowY.exact && rowZ.exact))
    return ProjectPointsReference(obj, m, centreX, centreY, depthOffset, from, to);
  const uint16_t first = ScenePointCount;
  uint32_t n = from;
  if constexpr (engine::Avx2Build)
    if (engine::HaveAvx2() && first + to <= 65536)
      n = ProjectPointsAvx2(obj, rowX, rowY, rowZ, centreX, centreY, depthOffset, from, to);
  for (; n < to; ++n) {
    const uint16_t i = uint16_t(n), p = uint16_t(first + n);
    const int64_t x = int16_t(obj.PointX[i] + CamX);
    const int64_t y = int16_t(obj.PointY[i] + CamY);
    const int64_t z = int16_t(obj.PointZ[i] + CamZ);
    const int16_t depth = PointDepthOf(rowZ.Round(x, y, z), depthOffset);
    PointDepth[p] = depth;
    ScreenX[p] = ScreenOf(rowX.Round(x, y, z), depth, centreX);
    ScreenY[p] = ScreenOf(rowY.Round(x, y, z), depth, centreY);
  }
}

namespace {

// Orientation of a projected face: the cross product of two edges in 16 bits.
int16_t FaceCross(uint16_t pa, uint16_t pb, uint16_t pc) {
  int16_t a = int16_t(ScreenX[pb] - ScreenX[pc]);
  int16_t b = int16_t(ScreenX[pb] - ScreenX[pa]);
  int16_t c = int16_t(ScreenY[pb] - ScreenY[pc]);
  int16_t d = int16_t(ScreenY[pb] - ScreenY[pa]);
  // Eight halving tests, each applied once to the current values; large edges may stay large.
  auto halve = [&] {
    a = int16_t(a >> 1);
    b = int16_t(b >> 1);
    c = int16_t(c >> 1);
    d = int16_t(d >> 1);
  };
  if (d < -127) halve();
  if (b < -127) halve();
  if (a < -127) halve();
  if (c < -127) halve();
  if (d >= 127) halve();
  if (b >= 127) halve();
  if (a >= 127) halve();
  if (c >= 127) halve();
  return int16_t(uint16_t(uint32_t(a * d) - uint32_t(c * b)));
}

// Faces from .. to - 1 of the object that are kept, as they come: each one's points and key
// handed to keep(pa, pb, pc, key).
template <class Keep>
void TestFaces(const EngineObject& obj, uint32_t from, uint32_t to, Keep&& keep) {
  for (uint32_t n = from; n < to; ++n) {
    const uint16_t j = uint16_t(n);
    const uint16_t pa = uint16_t(obj.FaceV1[j] + ScenePointCount);
    const uint16_t pb = uint16_t(obj.FaceV2[j] + ScenePointCount);
    const uint16_t pc = uint16_t(obj.FaceV3[j] + ScenePointCount);
    const int16_t cross = FaceCross(pa, pb, pc);
    if (!((DrawNegFaces && cross < 0) || (DrawPosFaces && cross >= 0))) continue;
    const int16_t key = int16_t(PointDepth[pa] + PointDepth[pb] + PointDepth[pc]);
    if (!(NearDepth < key && key < FarDepth)) continue;
    keep(pa, pb, pc, key);
  }
}

uint32_t AppendFaces(const EngineObject& obj) {
  const uint32_t count = uint32_t(obj.LastFace) + 1;
  if constexpr (engine::Avx2Build)
    if (engine::HaveAvx512() && SceneFaceCount + count <= 65536) return AppendFacesAvx512(obj, count);
  uint32_t kept = 0;
  TestFaces(obj, 0, count,
            [&](uint16_t pa, uint16_t pb, uint16_t pc, int16_t key) {
              PutFace(uint16_t(SceneFaceCount + kept++), pa, pb, pc, key);
            });
  return kept;
}

// Map coordinates: the first two components of the rotated normal, around the map's centre.
// They depend on the normals and the matrix alone, so the last object's are kept: the same
// normals under the same matrix (copies of one object whose map stays fixed) take them as
// they are.
void MapPoints(const EngineObject& obj, const Matrix& m) {
  struct Kept {
    std::vector<uint8_t> normals;  // x, y, z of every point, one after the other
    Matrix m{};
    std::vector<uint8_t> u, v;
  };
  static Kept kept;
  const size_t count = size_t(obj.LastPoint) + 1;
  const size_t first = ScenePointCount;
  const bool fits = first + count <= 65536;  // no wrap of the 16-bit point index
  const uint8_t *normX = &obj.NormX[0], *normY = &obj.NormY[0], *normZ = &obj.NormZ[0];
  auto sameNormals = [&] {
    const uint8_t* k = kept.normals.data();
    return kept.normals.size() == 3 * count && std::memcmp(k, normX, count) == 0 &&
           std::memcmp(k + count, normY, count) == 0 &&
           std::memcmp(k + 2 * count, normZ, count) == 0;
  };
  if (fits && std::memcmp(&kept.m, &m, sizeof m) == 0 && sameNormals()) {
    std::memcpy(MapU.data() + first, kept.u.data(), count);
    std::memcpy(MapV.data() + first, kept.v.data(), count);
    return;
  }
  // In 64-bit integers where both rows are exact for normals of -128 .. 127 (exact_dot.h).
  const ExactRow rowU(&m.m[0], 128), rowV(&m.m[3], 128);
  const bool exact = rowU.exact && rowV.exact;
  uint32_t n = 0;
  if constexpr (engine::Avx2Build)
    if (exact && fits && engine::HaveAvx2()) n = MapPointsAvx2(obj, rowU, rowV, uint32_t(count));
  for (; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    const uint16_t p = uint16_t(ScenePointCount + i);
    int32_t u, v;
    if (exact) {
      const int64_t nx = obj.NormX[i] - 128, ny = obj.NormY[i] - 128, nz = obj.NormZ[i] - 128;
      u = rowU.Round(nx, ny, nz) + 128;
      v = rowV.Round(nx, ny, nz) + 128;
    } else {
      const real::Extended nx = obj.NormX[i] - 128, ny = obj.NormY[i] - 128,
                           nz = obj.NormZ[i] - 128;
      u = Round32(nx * m.m[0] + ny * m.m[1] + nz * m.m[2]) + 128;
      v = Round32(nx * m.m[3] + ny * m.m[4] + nz * m.m[5]) + 128;
    }
    MapU[p] = uint8_t(std::clamp<int32_t>(u, 0, 255));
    MapV[p] = uint8_t(std::clamp<int32_t>(v, 0, 255));
  }
  if (!fits) return;
  kept.normals.resize(3 * count);
  std::memcpy(kept.normals.data(), normX, count);
  std::memcpy(kept.normals.data() + count, normY, count);
  std::memcpy(kept.normals.data() + 2 * count, normZ, count);
  kept.m = m;
  kept.u.assign(MapU.data() + first, MapU.data() + first + count);
  kept.v.assign(MapV.data() + first, MapV.data() + first + count);
}

}  // namespace

uint32_t engine::scene::KeepFaces(const EngineObject& obj, uint32_t from, uint32_t to,
                                  KeptFace* out) {
  uint32_t n = 0;
  TestFaces(obj, from, to, [&](uint16_t pa, uint16_t pb, uint16_t pc, int16_t key) {
    out[n++] = {pa, pb, pc, key};
  });
  return n;
}

void engine::scene::PutFace(uint16_t k, uint16_t pa, uint16_t pb, uint16_t pc, int16_t key) {
  FaceOrder[k] = k;
  SceneV1[k] = pa;
  SceneV2[k] = pb;
  SceneV3[k] = pc;
  FaceDepth[k] = key;
}

void ADDOBJECT(const EngineObject& obj, BinaryAngle a, BinaryAngle b, BinaryAngle c,
               uint8_t colour, int16_t centreX, int16_t centreY, int16_t depthOffset,
               uint8_t faceMode, Seg mapSeg, Seg targetSeg) {
  Guard(obj);
  const Matrix m = MakeMatrix(a, b, c);
  // On several cores where the object is large enough (scene_cores.cpp), with the same results.
  if (!ProjectPointsOnCores(obj, m, centreX, centreY, depthOffset))
    ProjectPoints(obj, m, centreX, centreY, depthOffset, 0, uint32_t(obj.LastPoint) + 1);
  uint32_t kept = 0;
  if (!AppendFacesOnCores(obj, kept)) kept = AppendFaces(obj);
  if (kept == 0) return;  // no slot; the points written lie past ScenePointCount

  BinaryAngle ma = a, mb = b, mc = c;
  if (UseMapAngles) {
    ma = BinaryAngle(ma + MapAngleX);
    mb = BinaryAngle(mb + MapAngleY);
    mc = BinaryAngle(mc + MapAngleZ);
  }
  if (faceMode == 4) {  // the map stays fixed to the object
    ma = BinaryAngle(ma - a);
    mb = BinaryAngle(mb - b);
    mc = BinaryAngle(mc - c);
  }
  MapPoints(obj, MakeMatrix(ma, mb, mc));

  // The table has 100 slots; a 101st object would be written past it.
  if (ObjectCount >= ObjectSlots)
    EngineFatal({"Mega fatal error!!!!!", "Too many objects in the scene for ADDOBJECT!",
                 "Object slots         :  " + std::to_string(ObjectSlots)});
  ++ObjectCount;
  SceneFaceCount = uint16_t(SceneFaceCount + kept);
  ScenePointCount = uint16_t(ScenePointCount + obj.LastPoint + 1);
  ObjectSlot& slot = ObjectTable[ObjectCount];
  slot.FaceEnd = SceneFaceCount;
  slot.MapSeg = mapSeg;
  slot.TargetSeg = targetSeg;
  slot.FaceMode = faceMode;
  slot.Colour = colour;
}

namespace {

int16_t Key(int32_t p) { return FaceDepth[FaceOrder[uint16_t(p)]]; }

void Exchange(int32_t p, int32_t q) {
  std::swap(FaceOrder[uint16_t(p)], FaceOrder[uint16_t(q)]);
}

}  // namespace

namespace {

// Where the quicksort puts three faces p, q, r (the middle one the pivot), by whether p's key is
// below the pivot's, r's above it and r's not above p's: the partition's exchanges and the sort
// of the two faces left on one side, worked through once for each case.
constexpr uint8_t ThreeOrder[8][3] = {
    {2, 1, 0}, {2, 1, 0},  // p not below, r not above: p and r exchanged
    {1, 0, 2}, {1, 2, 0},  // p not below, r above: p and q exchanged, then p and r sorted
    {0, 2, 1}, {2, 0, 1},  // p below, r not above: q and r exchanged, then p and r sorted
    {0, 1, 2}, {0, 1, 2},  // p below, r above: in place
};

}  // namespace

namespace {

void QuickSortPlain(KeyedFace* a, int32_t l, int32_t r) {
  for (;;) {
    if (r - l == 1) {  // two keys: the partition exchanges them when the right one is not above
      const KeyedFace p = a[l], q = a[r];
      const bool swap = q.key <= p.key;
      a[l] = swap ? q : p;
      a[r] = swap ? p : q;
      return;
    }
    if (r - l == 2) {  // three keys, as the partition and the sorts after it leave them
      const KeyedFace f[3] = {a[l], a[l + 1], a[r]};
      const int16_t x = f[1].key;
      const uint8_t* order = ThreeOrder[(f[0].key < x) * 4 + (f[2].key > x) * 2 + (f[2].key <= f[0].key)];
      a[l] = f[order[0]];
      a[l + 1] = f[order[1]];
      a[r] = f[order[2]];
      return;
    }
    int32_t i, j;
    Partition(a, l, r, i, j);
    if (l < j) QuickSortPlain(a, l, j);
    if (i >= r) return;
    l = i;  // the right part, as the call would sort it
  }
}

}  // namespace

void engine::scene::QuickSort(KeyedFace* a, int32_t l, int32_t r) {
  if constexpr (engine::Avx2Build)
    if (engine::HaveAvx2()) return QuickSortAvx2(a, l, r);
  QuickSortPlain(a, l, r);
}

namespace {

void QuickSort(int32_t n) {
  static std::vector<KeyedFace> faces;
  faces.resize(size_t(n));
  for (int32_t p = 0; p < n; ++p) {
    const uint16_t f = FaceOrder[uint16_t(p)];
    faces[size_t(p)] = {FaceDepth[f], f};
  }
  if (!QuickSortOnCores(faces.data(), n)) engine::scene::QuickSort(faces.data(), 0, n - 1);
  for (int32_t p = 0; p < n; ++p) FaceOrder[uint16_t(p)] = faces[size_t(p)].face;
}

// Method 3: exchange sort, ascending key; equal keys never change places.
void ExchangeSort(int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i; j < n; ++j)
      if (Key(j) < Key(i)) Exchange(i, j);
}

// Method 4: bucket sort by absolute key, nearest first, stable. Faces whose key lies past the
// highest bucket or whose bucket is full are drawn after the sorted ones, in their order.
void BucketSort(int32_t n) {
  if (!BucketCounts.Allocated() || !BucketStore.Allocated()) return;
  const uint32_t w = BucketCapacity;
  for (uint32_t k = 0; k <= HighestBucket; ++k) BucketCounts[uint16_t(k)] = 0;
  // Overflow faces are first gathered at the front of FaceOrder (never ahead of the reading
  // position), then moved behind the room the sorted faces take.
  int32_t over = 0;
  for (int32_t p = 0; p < n; ++p) {
    const uint16_t f = FaceOrder[uint16_t(p)];
    const int32_t key = FaceDepth[f];
    const uint32_t k = uint32_t(key < 0 ? -key : key);
    if (k > HighestBucket || BucketCounts[uint16_t(k)] >= w) {
      FaceOrder[uint16_t(over++)] = f;
      continue;
    }
    const uint8_t c = BucketCounts[uint16_t(k)];
    BucketStore[uint16_t(k * w + c)] = f;
    BucketCounts[uint16_t(k)] = uint8_t(c + 1);
  }
  uint16_t* order = FaceOrder.data();
  std::memmove(order + (n - over), order, size_t(over) * sizeof(uint16_t));
  int32_t q = 0;
  for (uint32_t k = 0; k <= HighestBucket; ++k)
    for (uint32_t m = 0; m < BucketCounts[uint16_t(k)]; ++m)
      order[q++] = BucketStore[uint16_t(k * w + m)];
}

}  // namespace

void SortFaces() {
  const int32_t n = SceneFaceCount;
  if (n == 0) return;
  switch (SortMethod) {
    case 1: QuickSort(n); break;
    case 3: ExchangeSort(n); break;
    case 4:
      if (BucketSortEnabled) BucketSort(n);
      break;
    default: break;
  }
}

namespace {

// The low 16 bits of s x scale, signed, divided by 128 toward zero.
int16_t ShiftOf(int16_t s) {
  return int16_t(int16_t(uint16_t(uint32_t(s) * FaceShiftScale)) / 128);
}

void Corner(uint16_t p, int16_t& u, int16_t& v, int16_t& x, int16_t& y) {
  u = MapU[p];
  v = MapV[p];
  x = ScreenX[p];
  y = ScreenY[p];
}


}  // namespace

void engine::scene::LoadFace(TriangleRecord& t, uint16_t f, uint16_t a, uint16_t b, uint16_t c) {
  Corner(a, t.U1, t.V1, t.X1, t.Y1);
  Corner(b, t.U2, t.V2, t.X2, t.Y2);
  Corner(c, t.U3, t.V3, t.X3, t.Y3);
  // The face shift needs both tables; without them it is left out.
  if (FaceShiftEnabled && FaceShiftX.Allocated() && FaceShiftY.Allocated()) {
    const int16_t dx = ShiftOf(FaceShiftX[f]), dy = ShiftOf(FaceShiftY[f]);
    t.X1 = int16_t(t.X1 + dx);
    t.X2 = int16_t(t.X2 + dx);
    t.X3 = int16_t(t.X3 + dx);
    t.Y1 = int16_t(t.Y1 + dy);
    t.Y2 = int16_t(t.Y2 + dy);
    t.Y3 = int16_t(t.Y3 + dy);
  }
}

namespace {

void FillFace(uint16_t f, uint16_t a, uint16_t b, uint16_t c) {
  TriangleRecord& t = CurTriangle;
  LoadFace(t, f, a, b, c);
  switch (RenderMode) {
    case 0: MappedTriangle(); break;
    case 1: DisplacedTriangle(); break;
    case 2:
      t.MapSeg = AltMapSeg1;
      MappedTriangle();
      t.TargetSeg = AltTargetSeg;
      t.MapSeg = AltMapSeg2;
      MappedTriangle();
      break;
    default: break;
  }
}

// The owner of every face number: the first slot whose FaceEnd lies past it (0: none). That is
// the first slot at which the greatest FaceEnd so far passes the face, so one walk over the
// slots fills the table. Face numbers at or past the greatest FaceEnd have no owner.
uint32_t FillOwners(std::vector<uint8_t>& owner) {
  uint32_t reach = 0;
  for (uint32_t k = 1; k <= ObjectCount; ++k) {
    const uint32_t end = ObjectTable[k].FaceEnd;
    if (end <= reach) continue;
    owner.resize(end);
    std::fill(owner.begin() + reach, owner.begin() + end, uint8_t(k));
    reach = end;
  }
  return reach;
}

// The one pass when every mapped face is drawn by MappedTriangle alone (RenderMode 0): each
// face's record built in a batch and handed to the filler with its slot's buffers, looked up
// once a frame; CurTriangle left as the face-by-face pass leaves it (the buffers of the last face
// a slot holds, the corners of the last mapped one). The same faces in the same order.
void RenderMappedFaces(uint32_t reach, const uint8_t* owner) {
  struct Buffers {
    uint8_t* target;
    const uint8_t* map;
  };
  static std::array<Buffers, ObjectSlots + 1> buffers;
  for (uint32_t k = 1; k <= ObjectCount; ++k)
    buffers[k] = {platform::SegPtr(ObjectTable[k].TargetSeg),
                  platform::SegPtr(ObjectTable[k].MapSeg)};
  // The mapped faces go to the filler in batches (it sets up several at once), handed over in
  // order and before any line is drawn over them.
  constexpr uint32_t BatchSize = 16;
  static std::array<TriangleRecord, BatchSize> batch;
  static std::array<uint8_t*, BatchSize> targets;
  static std::array<const uint8_t*, BatchSize> maps;
  uint32_t queued = 0;
  auto flush = [&] {
    if (queued != 0) MappedTriangleBatch(batch.data(), targets.data(), maps.data(), queued);
    queued = 0;
  };
  uint32_t lastSlot = 0, lastMapped = ~0u;
  for (uint32_t p = 0; p < SceneFaceCount; ++p) {
    const uint16_t f = FaceOrder[uint16_t(p)];
    if (f >= reach) continue;  // a face number no slot holds
    const uint32_t k = owner[f];
    const ObjectSlot& slot = ObjectTable[k];
    lastSlot = k;
    const uint16_t a = SceneV1[f], b = SceneV2[f], c = SceneV3[f];
    if (slot.FaceMode == 1) {
      flush();
      DrawFaceLines(slot, a, b, c);
    } else if (slot.FaceMode == 3 || slot.FaceMode == 4) {
      LoadFace(batch[queued], f, a, b, c);
      targets[queued] = buffers[k].target;
      maps[queued] = buffers[k].map;
      if (++queued == BatchSize) flush();
      lastMapped = p;
    }
  }
  flush();
  if (lastSlot == 0) return;
  CurTriangle.TargetSeg = ObjectTable[lastSlot].TargetSeg;
  CurTriangle.MapSeg = ObjectTable[lastSlot].MapSeg;
  if (lastMapped != ~0u) {
    const uint16_t f = FaceOrder[uint16_t(lastMapped)];
    LoadFace(CurTriangle, f, SceneV1[f], SceneV2[f], SceneV3[f]);
  }
}

}  // namespace

void RenderScene() {
  static std::vector<uint8_t> owner;
  static_assert(ObjectSlots <= 255, "a slot number fits a byte");
  const uint32_t reach = FillOwners(owner);
  // In bands of rows on several cores where the scene allows it (scene_cores.cpp).
  if (RenderSceneOnCores(reach, owner.data())) return;
  if (RenderMode == 0) {
    RenderMappedFaces(reach, owner.data());
    return;
  }
  for (uint32_t p = 0; p < SceneFaceCount; ++p) {
    const uint16_t f = FaceOrder[uint16_t(p)];
    if (f >= reach) continue;  // a face number no slot holds
    const ObjectSlot& slot = ObjectTable[owner[f]];
    CurTriangle.TargetSeg = slot.TargetSeg;
    CurTriangle.MapSeg = slot.MapSeg;
    const uint16_t a = SceneV1[f], b = SceneV2[f], c = SceneV3[f];
    if (slot.FaceMode == 1) {
      DrawFaceLines(slot, a, b, c);
    } else if (slot.FaceMode == 3 || slot.FaceMode == 4) {
      FillFace(f, a, b, c);
    }
  }
}
