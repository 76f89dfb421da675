// The pixel-shuffled copy made fast: the same bytes as ShuffledCopyPassReference (shuffle.cpp),
// AVX2 rows shared out among the cores where the processor has them and the column table allows.
#include "engine/cpu.h"
#include "platform/memory.h"
#include "scenes/shuffle.h"
#include "workers/workers.h"

void ShuffledCopyPass(const uint8_t* in, uint8_t* out) {
  if constexpr (engine::Avx2Build) {
    // Whether the column table repeats every four columns, four bytes on: then a row reads four
    // runs of the source, one for each column mod 4, each at its own start.
    auto columnsRepeatByFour = [] {
      for (int i = 1; i + 4 <= 320; ++i)
        if (uint16_t(ColumnSource[i] + 4) != ColumnSource[i + 4]) return false;
      return true;
    };
    // A source that overlaps the screen: only the plain order gives the same bytes.
    const bool apart = workers::Apart(in, 64000, out, 64000);
    if (apart && engine::HaveAvx2() && columnsRepeatByFour()) {
      // Each row is written once from the untouched source: the rows are shared out.
      const int parts = workers::Parts();
      auto rows = [&](int part) {
        const auto s = workers::Share(200, part, parts);
        ShuffleRowsAvx2(in, out, int(s.from), int(s.to));
      };
      workers::Run(parts, rows);
      return;
    }
  }
  ShuffledCopyPassReference(in, out);
}

void ShuffledCopy(Seg src) { ShuffledCopyPass(platform::SegPtr(src), platform::SegPtr(ScreenSeg)); }
