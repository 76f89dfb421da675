// ADDOBJECT (projection, face test, map coordinates, object slot), the three depth sorts and
// the face dispatch of RenderScene.
#include "engine/scene.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/numeric.h"
#include "engine/raster.h"
#include "engine/transform.h"
#include "workers/workers.h"

using engine::Round32;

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

// Three passes over the points, one per row of the matrix, so each keeps its three entries in
// x87 registers: the depth first, then the screen column and the screen row, which divide by it.
// Points from .. to - 1 of the object.
void ProjectPoints(const EngineObject& obj, const Matrix& m, int16_t centreX, int16_t centreY,
                   int16_t depthOffset, uint32_t from, uint32_t to) {
  const uint16_t first = ScenePointCount;
  // The camera-relative point, in 16 bits.
  auto point = [&](uint16_t i, engine::Extended& x, engine::Extended& y, engine::Extended& z) {
    x = int16_t(obj.PointX[i] + CamX);
    y = int16_t(obj.PointY[i] + CamY);
    z = int16_t(obj.PointZ[i] + CamZ);
  };
  const engine::Extended m6 = m.m[6], m7 = m.m[7], m8 = m.m[8];
  for (uint32_t n = from; n < to; ++n) {
    engine::Extended x, y, z;
    point(uint16_t(n), x, y, z);
    const int32_t rz = Round32(x * m6 + y * m7 + z * m8);
    // Scaled depth: floor(rz x Perspective / 32) as 16 bits, then the object's offset.
    int16_t depth = int16_t(int32_t(uint32_t(rz) * uint32_t(int32_t(Perspective))) >> 5);
    depth = int16_t(depth + depthOffset);
    if (depth >= -3) depth = -3;  // at or behind the viewer
    PointDepth[uint16_t(first + n)] = depth;
  }
  // One screen coordinate from one matrix row: r x 256 / depth toward zero, clamped, around
  // the centre.
  auto screen = [&](const float* row, platform::HeapArray<int16_t>& out, int16_t centre) {
    const engine::Extended r0 = row[0], r1 = row[1], r2 = row[2];
    for (uint32_t n = from; n < to; ++n) {
      engine::Extended x, y, z;
      point(uint16_t(n), x, y, z);
      const uint16_t p = uint16_t(first + n);
      const int32_t r = Round32(x * r0 + y * r1 + z * r2);
      out[p] = int16_t(Clamp16000(int32_t(uint32_t(r) * 256u) / PointDepth[p]) + centre);
    }
  };
  screen(&m.m[0], ScreenX, centreX);
  screen(&m.m[3], ScreenY, centreY);
}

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

// The kept face at scene position k.
void PutFace(uint16_t k, uint16_t pa, uint16_t pb, uint16_t pc, int16_t key) {
  FaceOrder[k] = k;
  SceneV1[k] = pa;
  SceneV2[k] = pb;
  SceneV3[k] = pc;
  FaceDepth[k] = key;
}

uint32_t AppendFaces(const EngineObject& obj) {
  uint32_t kept = 0;
  TestFaces(obj, 0, uint32_t(obj.LastFace) + 1,
            [&](uint16_t pa, uint16_t pb, uint16_t pc, int16_t key) {
              PutFace(uint16_t(SceneFaceCount + kept++), pa, pb, pc, key);
            });
  return kept;
}

// Objects this large are projected and tested on several cores: each part takes a share of the
// points, then a share of the faces, whose kept ones are put in place in the parts' order. The
// results are those of the one pass.
constexpr uint32_t SharedPoints = 96, SharedFaces = 192;

void ProjectPointsShared(const EngineObject& obj, const Matrix& m, int16_t centreX,
                         int16_t centreY, int16_t depthOffset, int parts) {
  const uint32_t count = uint32_t(obj.LastPoint) + 1;
  auto project = [&](int part) {
    const auto s = platform::workers::Share(count, part, parts);
    ProjectPoints(obj, m, centreX, centreY, depthOffset, s.from, s.to);
  };
  platform::workers::Run(parts, project);
}

uint32_t AppendFacesShared(const EngineObject& obj, int parts) {
  struct alignas(64) Kept {  // one cache line apart: each is written by its own part
    std::vector<uint16_t> a, b, c;
    std::vector<int16_t> key;
    uint32_t count = 0;
  };
  static std::array<Kept, platform::workers::MaxParts> kept;
  const uint32_t count = uint32_t(obj.LastFace) + 1;
  auto test = [&](int part) {
    Kept& k = kept[size_t(part)];
    const auto s = platform::workers::Share(count, part, parts);
    const size_t room = s.to - s.from;
    if (k.a.size() < room) {
      for (auto* v : {&k.a, &k.b, &k.c}) v->resize(room);
      k.key.resize(room);
    }
    uint16_t *ka = k.a.data(), *kb = k.b.data(), *kc = k.c.data();
    int16_t* kk = k.key.data();
    uint32_t n = 0;
    TestFaces(obj, s.from, s.to, [&](uint16_t pa, uint16_t pb, uint16_t pc, int16_t key) {
      ka[n] = pa, kb[n] = pb, kc[n] = pc, kk[n] = key;
      ++n;
    });
    k.count = n;
  };
  platform::workers::Run(parts, test);
  uint32_t total = 0;
  for (int part = 0; part < parts; ++part) {
    const Kept& k = kept[size_t(part)];
    for (uint32_t i = 0; i < k.count; ++i)
      PutFace(uint16_t(SceneFaceCount + total + i), k.a[i], k.b[i], k.c[i], k.key[i]);
    total += k.count;
  }
  return total;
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
  for (uint32_t n = 0; n <= obj.LastPoint; ++n) {
    const uint16_t i = uint16_t(n);
    const uint16_t p = uint16_t(ScenePointCount + i);
    const engine::Extended nx = obj.NormX[i] - 128, ny = obj.NormY[i] - 128, nz = obj.NormZ[i] - 128;
    const int32_t u = Round32(nx * m.m[0] + ny * m.m[1] + nz * m.m[2]) + 128;
    const int32_t v = Round32(nx * m.m[3] + ny * m.m[4] + nz * m.m[5]) + 128;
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

void ADDOBJECT(const EngineObject& obj, BinaryAngle a, BinaryAngle b, BinaryAngle c,
               uint8_t colour, int16_t centreX, int16_t centreY, int16_t depthOffset,
               uint8_t faceMode, Seg mapSeg, Seg targetSeg) {
  Guard(obj);
  const int parts = platform::workers::Parts();
  const uint32_t points = uint32_t(obj.LastPoint) + 1, faces = uint32_t(obj.LastFace) + 1;
  if (parts > 1 && points >= SharedPoints)
    ProjectPointsShared(obj, MakeMatrix(a, b, c), centreX, centreY, depthOffset, parts);
  else
    ProjectPoints(obj, MakeMatrix(a, b, c), centreX, centreY, depthOffset, 0, points);
  const uint32_t kept = parts > 1 && faces >= SharedFaces ? AppendFacesShared(obj, parts)
                                                          : AppendFaces(obj);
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

void QuickSort(KeyedFace* a, int32_t l, int32_t r) {
  int32_t i, j;
  Partition(a, l, r, i, j);
  if (l < j) QuickSort(a, l, j);
  if (i < r) QuickSort(a, i, r);
}

// From this many faces on, the sort is shared out: the largest range left is partitioned
// until there is a range per part, and the parts sort them. The two sides of a partition never
// meet, so the order is that of the one sort.
constexpr int32_t SharedSort = 256;

void QuickSortShared(KeyedFace* a, int32_t n, int parts) {
  struct Range {
    int32_t l, r;
  };
  std::array<Range, platform::workers::MaxParts + 1> ranges;
  int count = 0;
  ranges[size_t(count++)] = {0, n - 1};
  while (count > 0 && count < parts) {
    const auto largest = std::max_element(
        ranges.begin(), ranges.begin() + count,
        [](const Range& p, const Range& q) { return p.r - p.l < q.r - q.l; });
    const Range whole = *largest;
    int32_t i, j;
    Partition(a, whole.l, whole.r, i, j);
    *largest = ranges[size_t(--count)];
    if (whole.l < j) ranges[size_t(count++)] = {whole.l, j};
    if (i < whole.r) ranges[size_t(count++)] = {i, whole.r};
  }
  auto sort = [&](int part) { QuickSort(a, ranges[size_t(part)].l, ranges[size_t(part)].r); };
  if (count > 0) platform::workers::Run(count, sort);
}

void QuickSort(int32_t n) {
  static std::vector<KeyedFace> faces;
  faces.resize(size_t(n));
  for (int32_t p = 0; p < n; ++p) {
    const uint16_t f = FaceOrder[uint16_t(p)];
    faces[size_t(p)] = {FaceDepth[f], f};
  }
  const int parts = platform::workers::Parts();
  if (parts > 1 && n >= SharedSort)
    QuickSortShared(faces.data(), n, parts);
  else
    QuickSort(faces.data(), 0, n - 1);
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

// The record of face f with corners a, b, c (its buffers left as they are).
void LoadFace(TriangleRecord& t, uint16_t f, uint16_t a, uint16_t b, uint16_t c) {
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

// The faces drawn in bands of rows, one band per worker part, in two steps. First each part
// takes a share of the faces in order: their records, their rows, and for each band the faces
// that reach it. Then each band draws its faces in order within its rows, so every pixel gets
// what the one pass gives it. That holds while every face is a mapped one of RenderMode 0 and no
// slot reads a buffer that any slot writes. Where a frame's bands lie comes from the frame
// before: its faces' rows and what each band's rows took, so that the bands take about equal time.
struct Bands {
  static constexpr int MaxParts = platform::workers::MaxParts;
  struct Buffers {
    uint8_t* target = nullptr;
    const uint8_t* map = nullptr;
    bool mapped = false;  // face mode 3 or 4
  };
  // Per row: faces whose first row it is, faces whose last row is the row before.
  using RowCounts = std::array<int32_t, 201>;
  // What one part found in its share of the faces: per band, the positions of the faces that
  // reach it, in order; the rows of its faces.
  struct alignas(64) Share {  // one cache line apart: each is written by its own part
    std::array<std::vector<uint16_t>, MaxParts> faces;
    std::array<uint32_t, MaxParts> count{};
    RowCounts starts{}, ends{};
  };
  struct alignas(64) Band {
    double seconds = 0;   // the time its drawing took
    double unitCost = 1;  // lately, microseconds per unit of work (see NextBands)
  };

  uint32_t reach = 0;
  const uint8_t* owner = nullptr;
  std::array<Buffers, ObjectSlots + 1> slots;  // resolved here, so no helper looks a handle up
  std::vector<TriangleRecord> records;         // by position in FaceOrder
  std::vector<uint8_t> slotOf;                 // by position
  int parts = 0;
  std::array<int32_t, MaxParts + 1> bounds{};  // band k: rows bounds[k] .. bounds[k + 1] - 1
  std::array<Share, MaxParts> shares;
  std::array<Band, MaxParts> bands;
};

bool BandsAllowed(Bands& job) {
  if (RenderMode != 0) return false;
  for (uint32_t k = 1; k <= ObjectCount; ++k) {
    const ObjectSlot& slot = ObjectTable[k];
    if (slot.FaceMode == 1) return false;
    Bands::Buffers& b = job.slots[k];
    b.mapped = slot.FaceMode == 3 || slot.FaceMode == 4;
    if (b.mapped) {
      b.target = platform::SegPtr(slot.TargetSeg);
      b.map = platform::SegPtr(slot.MapSeg);
    }
  }
  // Every handle names a 64 KiB block of its own, so buffers that differ do not overlap.
  for (uint32_t k = 1; k <= ObjectCount; ++k)
    for (uint32_t j = 1; j <= ObjectCount; ++j)
      if (job.slots[k].mapped && job.slots[j].mapped && job.slots[k].target == job.slots[j].map)
        return false;
  return true;
}

// Equal bands of rows (the first frame, or a new number of parts).
void EvenBands(Bands& job, int parts) {
  job.parts = parts;
  for (int k = 0; k <= parts; ++k) job.bounds[size_t(k)] = 200 * k / parts;
  job.bands = {};
}

// The first step for part `part`: its share of the faces, in order.
void GatherFaces(Bands& job, int part) {
  const uint32_t n = SceneFaceCount;
  const auto [from, to] = platform::workers::Share(n, part, job.parts);
  Bands::Share& share = job.shares[size_t(part)];
  share.count = {};
  share.starts.fill(0);
  share.ends.fill(0);
  for (int k = 0; k < job.parts; ++k) share.faces[size_t(k)].resize(n);
  for (uint32_t p = from; p < to; ++p) {
    const uint16_t f = FaceOrder[uint16_t(p)];
    if (f >= job.reach) continue;
    const uint8_t slot = job.owner[f];
    if (!job.slots[slot].mapped) continue;
    TriangleRecord& t = job.records[p];
    LoadFace(t, f, SceneV1[f], SceneV2[f], SceneV3[f]);
    job.slotOf[p] = slot;
    const int32_t top = std::min({t.Y1, t.Y2, t.Y3}), bottom = std::max({t.Y1, t.Y2, t.Y3});
    if (top >= 199 || bottom < 0) continue;  // the filler draws nothing
    const int32_t first = std::max(top, 0), last = std::min(bottom, 199);
    ++share.starts[size_t(first)];
    ++share.ends[size_t(last + 1)];
    for (int k = 0; k < job.parts; ++k)
      if (first < job.bounds[size_t(k + 1)] && last >= job.bounds[size_t(k)])
        share.faces[size_t(k)][share.count[size_t(k)]++] = uint16_t(p);
  }
}

// The second step for band `part`: the faces that reach it, in order, within its rows.
void DrawBand(Bands& job, int part) {
  const auto start = std::chrono::steady_clock::now();
  const int32_t y0 = job.bounds[size_t(part)], y1 = job.bounds[size_t(part + 1)];
  for (int j = 0; j < job.parts; ++j) {
    const Bands::Share& share = job.shares[size_t(j)];
    const uint16_t* faces = share.faces[size_t(part)].data();
    for (uint32_t i = 0; i < share.count[size_t(part)]; ++i) {
      const uint16_t p = faces[i];
      const Bands::Buffers& b = job.slots[job.slotOf[p]];
      MappedTriangleRows(job.records[p], b.target, b.map, y0, y1);
    }
  }
  job.bands[size_t(part)].seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The estimated work of a face: its rows on the screen and, for its set-up, this many more,
// counted at its first row.
constexpr int32_t SetupRows = 4;

// After a frame: each band's cost per unit of that frame's work, smoothed over frames, and the
// bounds that share the same work out by those costs (each band at least one row).
void NextBands(Bands& job) {
  std::array<double, 200> work;
  double total = 0;
  int32_t open = 0;
  for (size_t row = 0; row < 200; ++row) {
    int32_t starts = 0;
    for (int k = 0; k < job.parts; ++k) {
      starts += job.shares[size_t(k)].starts[row];
      open -= job.shares[size_t(k)].ends[row];
    }
    open += starts;
    total += work[row] = open + SetupRows * starts;
  }
  double inverse = 0;  // the sum of the bands' 1 / cost
  for (int k = 0; k < job.parts; ++k) {
    Bands::Band& band = job.bands[size_t(k)];
    double w = 0;
    for (int32_t row = job.bounds[size_t(k)]; row < job.bounds[size_t(k + 1)]; ++row)
      w += work[size_t(row)];
    // A band with little work says little about its cost; a cost is never taken as nothing.
    if (w >= 50)
      band.unitCost = std::max(0.8 * band.unitCost + 0.2 * band.seconds * 1e6 / w, 1e-4);
    inverse += 1 / band.unitCost;
  }
  // Band k ends where the work so far reaches the shares of bands 0 .. k.
  double done = 0, goal = total / job.bands[0].unitCost / inverse;
  int k = 0;
  for (int32_t row = 0; row < 200 && k < job.parts - 1; ++row) {
    done += work[size_t(row)];
    if (done >= goal) {
      job.bounds[size_t(++k)] = row + 1;
      goal += total / job.bands[size_t(k)].unitCost / inverse;
    }
  }
  for (; k < job.parts - 1; ++k) job.bounds[size_t(k + 1)] = 200;
  for (k = 1; k < job.parts; ++k)
    job.bounds[size_t(k)] = std::clamp(job.bounds[size_t(k)], job.bounds[size_t(k - 1)] + 1,
                                       200 - (job.parts - k));
}

// CurTriangle as the one pass leaves it: the buffers of the last face a slot holds, the corners
// of the last mapped one.
void LeaveLastFace(const Bands& job) {
  bool buffers = false;
  for (uint32_t p = SceneFaceCount; p-- > 0;) {
    const uint16_t f = FaceOrder[uint16_t(p)];
    if (f >= job.reach) continue;
    const uint8_t k = job.owner[f];
    if (!buffers) {
      CurTriangle.TargetSeg = ObjectTable[k].TargetSeg;
      CurTriangle.MapSeg = ObjectTable[k].MapSeg;
      buffers = true;
    }
    if (job.slots[k].mapped) {
      LoadFace(CurTriangle, f, SceneV1[f], SceneV2[f], SceneV3[f]);
      return;
    }
  }
}

}  // namespace

void RenderScene() {
  static std::vector<uint8_t> owner;
  static_assert(ObjectSlots <= 255, "a slot number fits a byte");
  const uint32_t reach = FillOwners(owner);
  static Bands job;
  const int parts = platform::workers::Parts();
  if (parts > 1 && SceneFaceCount > 0 && BandsAllowed(job)) {
    if (parts != job.parts) EvenBands(job, parts);
    job.reach = reach;
    job.owner = owner.data();
    job.records.resize(SceneFaceCount);
    job.slotOf.resize(SceneFaceCount);
    auto gather = [](int part) { GatherFaces(job, part); };
    auto draw = [](int part) { DrawBand(job, part); };
    platform::workers::Run(parts, gather);
    platform::workers::Run(parts, draw);
    NextBands(job);
    LeaveLastFace(job);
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
      DrawLine(ScreenX[a], ScreenY[a], ScreenX[b], ScreenY[b], slot.Colour, slot.TargetSeg);
      DrawLine(ScreenX[c], ScreenY[c], ScreenX[b], ScreenY[b], slot.Colour, slot.TargetSeg);
      DrawLine(ScreenX[a], ScreenY[a], ScreenX[c], ScreenY[c], slot.Colour, slot.TargetSeg);
    } else if (slot.FaceMode == 3 || slot.FaceMode == 4) {
      FillFace(f, a, b, c);
    }
  }
}
