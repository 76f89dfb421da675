// The scene made and drawn on several cores: the projection and the face test of large objects,
// the quicksort of many faces, and the drawing in bands of rows. The DOS machine had one core;
// every pass here gives the bytes of the one pass of scene.cpp.
#include "engine/scene_cores.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "engine/engine_state.h"
#include "engine/raster.h"
#include "platform/memory.h"
#include "workers/workers.h"

namespace engine::scene {
namespace {

// Objects this large are projected and tested on several cores: each part takes a share of the
// points, then a share of the faces, whose kept ones are put in place in the parts' order.
constexpr uint32_t SharedPoints = 96, SharedFaces = 192;

// From this many faces on, the sort is shared out: the largest range left is partitioned
// until there is a range per part, and the parts sort them. The two sides of a partition never
// meet, so the order is that of the one sort.
constexpr int32_t SharedSort = 256;

}  // namespace

bool ProjectPointsOnCores(const EngineObject& obj, const Matrix& m, int16_t centreX,
                          int16_t centreY, int16_t depthOffset) {
  const int parts = workers::Parts();
  const uint32_t count = uint32_t(obj.LastPoint) + 1;
  if (parts == 1 || count < SharedPoints) return false;
  auto project = [&](int part) {
    const auto s = workers::Share(count, part, parts);
    ProjectPoints(obj, m, centreX, centreY, depthOffset, s.from, s.to);
  };
  workers::Run(parts, project);
  return true;
}

bool AppendFacesOnCores(const EngineObject& obj, uint32_t& kept) {
  const int parts = workers::Parts();
  const uint32_t count = uint32_t(obj.LastFace) + 1;
  if (parts == 1 || count < SharedFaces) return false;
  struct alignas(64) Kept {  // one cache line apart: each is written by its own part
    std::vector<KeptFace> faces;
    uint32_t count = 0;
  };
  static std::array<Kept, workers::MaxParts> found;
  auto test = [&](int part) {
    Kept& k = found[size_t(part)];
    const auto s = workers::Share(count, part, parts);
    if (k.faces.size() < s.to - s.from) k.faces.resize(s.to - s.from);
    k.count = KeepFaces(obj, s.from, s.to, k.faces.data());
  };
  workers::Run(parts, test);
  kept = 0;
  for (int part = 0; part < parts; ++part) {
    const Kept& k = found[size_t(part)];
    for (uint32_t i = 0; i < k.count; ++i) {
      const KeptFace& f = k.faces[i];
      PutFace(uint16_t(SceneFaceCount + kept + i), f.a, f.b, f.c, f.key);
    }
    kept += k.count;
  }
  return true;
}

bool QuickSortOnCores(KeyedFace* a, int32_t n) {
  const int parts = workers::Parts();
  if (parts == 1 || n < SharedSort) return false;
  struct Range {
    int32_t l, r;
  };
  std::array<Range, workers::MaxParts + 1> ranges;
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
  if (count > 0) workers::Run(count, sort);
  return true;
}

namespace {

// The faces drawn in bands of rows, one band per worker part, in two steps. First each part
// takes a share of the faces in order: their records, their rows, and for each band the faces
// that reach it. Then each band draws its faces in order within its rows, so every pixel gets
// what the one pass gives it. That holds while every face is a mapped one of RenderMode 0 and no
// slot reads a buffer that any slot writes. Where a frame's bands lie comes from the frame
// before: its faces' rows and what each band's rows took, so that the bands take about equal time.
struct Bands {
  static constexpr int MaxParts = workers::MaxParts;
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
  const auto [from, to] = workers::Share(n, part, job.parts);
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

bool RenderSceneOnCores(uint32_t reach, const uint8_t* owner) {
  static Bands job;
  const int parts = workers::Parts();
  if (parts == 1 || SceneFaceCount == 0 || !BandsAllowed(job)) return false;
  if (parts != job.parts) EvenBands(job, parts);
  job.reach = reach;
  job.owner = owner;
  job.records.resize(SceneFaceCount);
  job.slotOf.resize(SceneFaceCount);
  auto gather = [](int part) { GatherFaces(job, part); };
  auto draw = [](int part) { DrawBand(job, part); };
  workers::Run(parts, gather);
  workers::Run(parts, draw);
  NextBands(job);
  LeaveLastFace(job);
  return true;
}

}  // namespace engine::scene
