// The per-frame passes of the opening: the transition's picture step, the shuffled copy and the
// zoom background, each over a whole 320 x 200 frame.
#include <benchmark/benchmark.h>

#include "copy_rate.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "scenes/picture_transition.h"
#include "scenes/balls_zoom.h"
#include "scenes/scene_state.h"
#include "scenes/shuffle.h"

namespace {

void Machine() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  platform::console::SetEcho(false);
  platform::ResetHeap();
  platform::vga::Reset();
  platform::vga::SetMode(platform::vga::GraphMode);
  MakeRowTable(RowOffsets, 320);
  AllocSharedBuffers();
  uint8_t* pic = platform::SegPtr(PicSeg);
  for (uint32_t i = 0; i < 65536; ++i) pic[i] = uint8_t(platform::Random(256));
  MakeShuffleOffsets();
  MakeShuffleSources();
}

void BM_TransitionPicture(benchmark::State& state) {
  Machine();
  benchcopy::AgainstCopy(state, 64000, [] { TransitionPicture(7, 642); });
}
BENCHMARK(BM_TransitionPicture);

void BM_ShuffledCopy(benchmark::State& state) {
  Machine();
  benchcopy::AgainstCopy(state, 64000, [] {
    MakeShuffleSources();
    ShuffledCopy(PicSeg);
  });
}
BENCHMARK(BM_ShuffledCopy);

// The zoom over the scene's range of zooms, by the fast pass or by the plain one.
template <auto Zoom>
void BM_ZoomBackground(benchmark::State& state) {
  Machine();
  int16_t z = 70;
  benchcopy::AgainstCopy(state, 64000, [&] {
    Zoom(140, 130, z, PicSeg, WorkSeg);
    z = int16_t(z == 190 ? 70 : z + 1);
  });
}
BENCHMARK(BM_ZoomBackground<ZoomBackground>)->Name("BM_ZoomBackground");
BENCHMARK(BM_ZoomBackground<ZoomBackgroundReference>)->Name("BM_ZoomBackgroundReference");


}  // namespace

BENCHMARK_MAIN();
