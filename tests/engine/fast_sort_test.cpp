// The depth quicksort (method 1) against the plain in-place one that reads each key through
// FaceOrder: the same order, equal keys included, on random faces.
#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using FastSort = EngineTest;

// The plain quicksort: ascending key, left part first, both scans stop on keys equal to the
// pivot.
int16_t PlainKey(int32_t p) { return FaceDepth[FaceOrder[uint16_t(p)]]; }
void PlainQuickSort(int32_t l, int32_t r) {
  int32_t i = l, j = r;
  const int16_t x = PlainKey((l + r) / 2);
  do {
    while (PlainKey(i) < x) ++i;
    while (PlainKey(j) > x) --j;
    if (i <= j) {
      std::swap(FaceOrder[uint16_t(i)], FaceOrder[uint16_t(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) PlainQuickSort(l, j);
  if (i < r) PlainQuickSort(i, r);
}

// Keys of every kind the scenes give: few distinct (many equal), any, ordered runs, one key for
// all, two keys; sizes from 1 (around the partition's blocks of 16) to 60000.
TEST_F(FastSort, QuickSortMatchesThePlainOneOnRandomFaces) {
  EngineInit(200, 200);  // the scene arrays hold every 16-bit index whatever their size
  std::mt19937 rng(4711);
  const std::function<int16_t(int32_t)> kinds[] = {
      [&](int32_t) { return int16_t(-int(rng() % 8)); },
      [&](int32_t) { return int16_t(rng()); },
      [&](int32_t p) { return int16_t(-p / 7); },
      [&](int32_t) { return int16_t(-300); },
      [&](int32_t) { return int16_t(rng() % 2 ? 5 : -5); },
  };
  for (int round = 0; round < 600; ++round) {
    const int32_t n = round < 80 ? round / 2 + 1 : round == 80 ? 60000 : int32_t(rng() % 3000) + 1;
    const auto& kind = kinds[size_t(round) % std::size(kinds)];
    std::vector<uint16_t> order(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p) order[size_t(p)] = uint16_t(p);
    std::shuffle(order.begin(), order.end(), rng);
    for (int32_t p = 0; p < n; ++p) FaceDepth[uint16_t(p)] = kind(p);
    SceneFaceCount = uint16_t(n);
    SortMethod = 1;
    for (int32_t p = 0; p < n; ++p) FaceOrder[uint16_t(p)] = order[size_t(p)];
    SortFaces();
    const std::vector<uint16_t> fast(FaceOrder.data(), FaceOrder.data() + n);
    for (int32_t p = 0; p < n; ++p) FaceOrder[uint16_t(p)] = order[size_t(p)];
    PlainQuickSort(0, n - 1);
    ASSERT_EQ(fast, std::vector<uint16_t>(FaceOrder.data(), FaceOrder.data() + n))
        << "round " << round << ", " << n << " faces";
  }
}

// Ranges of a few keys are put in place by the order of their keys alone: every order of up to
// seven keys (each key one of n values, so ties of every kind), the values at the ends of the
// 16-bit range among them, inside a longer sort and alone.
TEST_F(FastSort, EveryOrderOfAFewKeysAsThePlainOne) {
  EngineInit(200, 200);
  const int16_t values[] = {-32768, 32767, -1, 0, 32766, 1, -32767};
  SortMethod = 1;
  for (int32_t n = 1; n <= 7; ++n) {
    int32_t patterns = 1;
    for (int32_t i = 0; i < n; ++i) patterns *= n;
    for (int32_t code = 0; code < patterns; ++code) {
      for (int32_t i = 0, c = code; i < n; ++i, c /= n) FaceDepth[uint16_t(i)] = values[c % n];
      SceneFaceCount = uint16_t(n);
      for (int32_t p = 0; p < n; ++p) FaceOrder[uint16_t(p)] = uint16_t(p);
      SortFaces();
      const std::vector<uint16_t> fast(FaceOrder.data(), FaceOrder.data() + n);
      for (int32_t p = 0; p < n; ++p) FaceOrder[uint16_t(p)] = uint16_t(p);
      PlainQuickSort(0, n - 1);
      ASSERT_EQ(fast, std::vector<uint16_t>(FaceOrder.data(), FaceOrder.data() + n))
          << n << " keys, pattern " << code;
    }
  }
}

}  // namespace
}  // namespace enginetest
