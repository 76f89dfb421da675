// The whole headless timeline in-process (no recorders), on the default number of cores and on
// one: its play time (clock seconds) against its render time, and the mean render time of a
// frame of each timeline procedure (the transition and the seven scenes; the frame end and the
// music of that frame included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "host/run/run.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "program/program.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SceneCost {
  double seconds = 0;
  int64_t frames = 0;
};
std::map<std::string, SceneCost> Costs;
Clock::time_point LastFrame;

// The time since the previous frame end belongs to the scene that drew this frame.
void Observe(const char* scene) {
  const auto now = Clock::now();
  SceneCost& c = Costs[scene ? scene : "?"];
  c.seconds += std::chrono::duration<double>(now - LastFrame).count();
  ++c.frames;
  LastFrame = now;
}

void BM_Timeline(benchmark::State& state) {
  platform::console::SetEcho(false);
  const std::string data = std::string(DEMO_BINARY_DIR) + "/data";
  double render = 0, play = 0;
  Costs.clear();
  for (auto _ : state) {
    host::run::SetFrameObserver(&Observe);
    const auto t0 = Clock::now();
    LastFrame = t0;
    std::vector<std::string> args = {"--headless", "--data", data, "--keys", "5"};
    if (state.range(0) > 0) args.insert(args.end(), {"--cores", std::to_string(state.range(0))});
    const int code = DemoMain(args);
    render += std::chrono::duration<double>(Clock::now() - t0).count();
    play += platform::timer::Seconds();
    host::run::SetFrameObserver(nullptr);
    if (code != 0) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
  }
  const double runs = double(state.iterations());
  state.counters["play_s"] = play / runs;
  state.counters["render_s"] = render / runs;
  state.counters["speed_x"] = play / render;
  for (const auto& [scene, c] : Costs)
    if (c.frames > 0) state.counters["us_per_frame:" + scene] = c.seconds / double(c.frames) * 1e6;
}
// cores:0 is the helpers' own default (workers/workers.cpp; the program takes one core unless
// --cores asks for more); cores:1 one core.
BENCHMARK(BM_Timeline)->ArgName("cores")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
