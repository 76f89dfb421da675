// The mapped filler on the timeline's own triangles: one whole headless run in-process records
// every fourth block of 32768 triangles handed to MappedTriangleRows or MappedTriangleBatch (the
// link wraps both, see CMakeLists.txt; whole blocks, so that neighbouring triangles follow each
// other as in the run, which the branch predictor learns from), then the recorded triangles are
// drawn again on one target from one map, by the fast filler one by one, in the run's batches,
// and by the plain one. Before any timing the fast ways are held to the plain one on the whole
// replay (the target compared every 256 calls). "items" = triangles: ns a triangle is the time
// an item takes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/raster.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "program/program.h"

struct Recorded {
  TriangleRecord r;
  int32_t y0, y1;
  uint32_t batch;  // the run's call it came in (a batch's triangles share it)
};

namespace {

std::vector<Recorded> Triangles;
bool Recording = false;
uint32_t Calls = 0, Batches = 0;

}  // namespace

// MappedTriangleRows under the names the link's --wrap gives it (its mangled name).
extern "C" void __real__Z18MappedTriangleRowsRK14TriangleRecordPhPKhii(const TriangleRecord& r,
                                                                       uint8_t* target,
                                                                       const uint8_t* map,
                                                                       int32_t y0, int32_t y1);

// MappedTriangleRows as the link wraps it: the call recorded, then made.
extern "C" void __wrap__Z18MappedTriangleRowsRK14TriangleRecordPhPKhii(const TriangleRecord& r,
                                                                       uint8_t* target,
                                                                       const uint8_t* map,
                                                                       int32_t y0, int32_t y1) {
  ++Batches;
  if (Recording && (Calls++ >> 15 & 3) == 0) Triangles.push_back({r, y0, y1, Batches});
  __real__Z18MappedTriangleRowsRK14TriangleRecordPhPKhii(r, target, map, y0, y1);
}

extern "C" void __real__Z19MappedTriangleBatchPK14TriangleRecordPKPhPKPKhj(
    const TriangleRecord* r, uint8_t* const* targets, const uint8_t* const* maps, uint32_t n);

// MappedTriangleBatch as the link wraps it: each triangle recorded, then the batch drawn.
extern "C" void __wrap__Z19MappedTriangleBatchPK14TriangleRecordPKPhPKPKhj(
    const TriangleRecord* r, uint8_t* const* targets, const uint8_t* const* maps, uint32_t n) {
  ++Batches;
  for (uint32_t k = 0; k < n; ++k)
    if (Recording && (Calls++ >> 15 & 3) == 0) Triangles.push_back({r[k], 0, 200, Batches});
  __real__Z19MappedTriangleBatchPK14TriangleRecordPKPhPKPKhj(r, targets, maps, n);
}

namespace {

struct Replay {
  Replay() {
    platform::console::SetEcho(false);
    Recording = true;
    const std::string data = std::string(DEMO_BINARY_DIR) + "/data";
    ok = DemoMain({"--headless", "--data", data, "--keys", "5"}) == 0 && !Triangles.empty();
    Recording = false;
    platform::ResetHeap();
    platform::SetHeapBudget(1000000);
    targetSeg = platform::GetMem(65535);
    plainSeg = platform::GetMem(65535);
    mapSeg = platform::GetMem(65535);
    std::mt19937 rng(11);
    for (int i = 0; i < 65536; ++i) platform::SegPtr(mapSeg)[i] = uint8_t(rng() | 1);
    for (Recorded& t : Triangles) {
      t.r.TargetSeg = targetSeg;
      t.r.MapSeg = mapSeg;
      records.push_back(t.r);
    }
    // The run's batches of whole rows (a band's call goes alone).
    for (size_t k = 0; k < Triangles.size();) {
      size_t end = k + 1;
      while (end < Triangles.size() && Triangles[end].batch == Triangles[k].batch) ++end;
      const bool whole = Triangles[k].y0 == 0 && Triangles[k].y1 == 200;
      batches.push_back({uint32_t(k), uint32_t(end - k), whole});
      k = end;
    }
    targets.assign(Triangles.size(), platform::SegPtr(targetSeg));
    maps.assign(Triangles.size(), platform::SegPtr(mapSeg));
    if (ok) ok = Same(false) && Same(true);
  }
  struct Batch {
    uint32_t first, n;
    bool whole;
  };
  // The recorded triangles drawn by the fast filler, in the run's batches or one by one.
  void Draw(bool batched, size_t from, size_t to) const {
    uint8_t* target = platform::SegPtr(targetSeg);
    const uint8_t* map = platform::SegPtr(mapSeg);
    if (!batched) {
      for (size_t k = from; k < to; ++k) {
        const Recorded& t = Triangles[k];
        MappedTriangleRows(t.r, target, map, t.y0, t.y1);
      }
      return;
    }
    for (size_t k = from; k < to; ++k) {
      const Batch& b = batches[k];
      if (b.whole) {
        MappedTriangleBatch(&records[b.first], &targets[b.first], &maps[b.first], b.n);
      } else {
        const Recorded& t = Triangles[b.first];
        MappedTriangleRows(t.r, target, map, t.y0, t.y1);
      }
    }
  }
  // The fast filler against the plain one over the whole replay (whole triangles: the plain one
  // draws no band, and the timeline's one-core run draws none).
  bool Same(bool batched) {
    const uint8_t* fast = platform::SegPtr(targetSeg);
    const uint8_t* plain = platform::SegPtr(plainSeg);
    std::memset(platform::SegPtr(targetSeg), 0, 65536);
    std::memset(platform::SegPtr(plainSeg), 0, 65536);
    const size_t n = batched ? batches.size() : Triangles.size();
    for (size_t k = 0; k < n; ++k) {
      Draw(batched, k, k + 1);
      const size_t first = batched ? batches[k].first : k;
      const size_t count = batched ? batches[k].n : 1;
      for (size_t i = first; i < first + count; ++i) {
        TriangleRecord p = Triangles[i].r;
        p.TargetSeg = plainSeg;
        MappedTriangleReference(p);
      }
      if ((k & 255) == 255 && std::memcmp(fast, plain, 64000) != 0) return false;
    }
    return std::memcmp(fast, plain, 64000) == 0;
  }
  bool ok = false;
  std::vector<TriangleRecord> records;
  std::vector<uint8_t*> targets;
  std::vector<const uint8_t*> maps;
  std::vector<Batch> batches;
  Seg targetSeg = 0, plainSeg = 0, mapSeg = 0;
};

Replay& TheReplay() {
  static Replay r;
  return r;
}

enum class Way { OneByOne, Batched, Plain };

template <Way W>
void BM_Replay(benchmark::State& state) {
  Replay& rp = TheReplay();
  if (!rp.ok) {
    state.SkipWithError("the run failed, or the fast filler differs from the plain one");
    return;
  }
  for (auto _ : state) {
    if (W == Way::Plain)
      for (const Recorded& t : Triangles) MappedTriangleReference(t.r);
    else if (W == Way::Batched)
      rp.Draw(true, 0, rp.batches.size());
    else
      rp.Draw(false, 0, Triangles.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(Triangles.size()));
  state.counters["ns_per_triangle"] =
      benchmark::Counter(double(state.iterations()) * double(Triangles.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["triangles"] = double(Triangles.size());
}
// The same triangles handed over as a scene hands them over: CurTriangle written a field at a
// time (as LoadFace writes it, so that the filler's reads of the record come right after narrow
// stores), then MappedTriangle, whose buffers come from the record's handles.
void BM_ReplayAsScene(benchmark::State& state) {
  Replay& rp = TheReplay();
  if (!rp.ok) {
    state.SkipWithError("the run failed, or the fast filler differs from the plain one");
    return;
  }
  CurTriangle.TargetSeg = rp.targetSeg;
  CurTriangle.MapSeg = rp.mapSeg;
  for (auto _ : state) {
    for (const Recorded& t : Triangles) {
      TriangleRecord& c = CurTriangle;
      for (auto field :
           {&TriangleRecord::U1, &TriangleRecord::V1, &TriangleRecord::X1, &TriangleRecord::Y1,
            &TriangleRecord::U2, &TriangleRecord::V2, &TriangleRecord::X2, &TriangleRecord::Y2,
            &TriangleRecord::U3, &TriangleRecord::V3, &TriangleRecord::X3, &TriangleRecord::Y3}) {
        c.*field = t.r.*field;
        asm volatile("" ::: "memory");  // one 16-bit store each, as LoadFace's
      }
      MappedTriangle();
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(Triangles.size()));
  state.counters["ns_per_triangle"] =
      benchmark::Counter(double(state.iterations()) * double(Triangles.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Replay<Way::OneByOne>)
    ->Name("MappedTriangle/timeline_replay")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay<Way::Batched>)
    ->Name("MappedTriangleBatch/timeline_replay")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay<Way::Plain>)
    ->Name("MappedTriangleReference/timeline_replay")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayAsScene)
    ->Name("MappedTriangle/timeline_replay_as_scene")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
