// Jumps against a whole run, side by side in one run: a whole headless run's time, then the time
// from launch to the first frame of each scene, of the closing picture and of four moments,
// each with its ratio to the whole run (in-process, no recorders). The saved states are made
// first by one jump into a cache folder of the benchmark's own ("cold": that jump's time to the
// first frame of scene 7, replayed unseen as with no states), then every jump goes on from them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/run/run.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "program/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a jump asks for: a scene (the name its frames carry) or a moment (seconds).
struct Target {
  const char* label;
  const char* start;  // the --start value
  const char* scene;  // the scene's frames, or null for a moment
  double seconds;
};

const Target Targets[] = {
    {"scene_1", "1", "GlowCopiesScene", 0},      {"scene_2", "2", "ShuffledObjectScene", 0},
    {"scene_3", "3", "BallsZoomScene", 0},       {"scene_4", "4", "EmbossedLogoScene", 0},
    {"scene_5", "5", "KeyframedFlightScene", 0}, {"scene_6", "6", "HeightFieldScene", 0},
    {"scene_7", "7", "PulsingBallsScene", 0},    {"closing", "closing", "Closing", 0},
    {"moment_1:08.5", "1:08.5", nullptr, 68.5},  // the end of scene 1, its longest replay
    {"moment_2:31.5", "2:31.5", nullptr, 151.5}, {"moment_4:30", "4:30", nullptr, 270},
    {"moment_3:42", "3:42", nullptr, 222},  // late in the flight, which keeps no states within
};

const Target* Waiting = nullptr;  // the jump being timed
Clock::time_point Launch, FirstFrame;
bool Seen = false;

// At the frame end of the first frame of the target: the time from launch to its picture.
void Observe(const char* scene) {
  if (Seen || !Waiting) return;
  const bool there = Waiting->scene ? std::string(scene) == Waiting->scene
                                    : platform::timer::Seconds() >= Waiting->seconds;
  if (!there) return;
  Seen = true;
  FirstFrame = Clock::now();
}

std::vector<std::string> Args(const char* start) {
  std::vector<std::string> args = {"--headless", "--data", std::string(DEMO_BINARY_DIR) + "/data",
                                   "--keys", "5"};
  if (start) args.insert(args.end(), {"--start", start});
  return args;
}

// Seconds from launch to the target's first frame (the whole run's end without a target).
double Time(const Target* target, benchmark::State& state) {
  Waiting = target;
  Seen = false;
  host::run::SetFrameObserver(&Observe);
  Launch = Clock::now();
  const int code = DemoMain(Args(target ? target->start : nullptr));
  const auto end = Clock::now();
  host::run::SetFrameObserver(nullptr);
  if (code != 0) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
  if (target && !Seen) state.SkipWithError("the target's first frame never came");
  return std::chrono::duration<double>((target ? FirstFrame : end) - Launch).count();
}

double WholeRun = 0;  // seconds, the best of its iterations

void BM_WholeRun(benchmark::State& state) {
  platform::console::SetEcho(false);
  double best = 1e9;
  for (auto _ : state) best = std::min(best, Time(nullptr, state));
  WholeRun = best;
  state.counters["seconds"] = best;
}

void BM_ColdJump(benchmark::State& state) {
  platform::console::SetEcho(false);
  double sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(std::getenv("XDG_CACHE_HOME"));
    state.ResumeTiming();
    sum += Time(&Targets[6], state);
  }
  const double mean = sum / double(state.iterations());
  state.counters["first_frame_s"] = mean;
  state.counters["of_whole_run"] = mean / WholeRun;
}

void BM_Jump(benchmark::State& state) {
  platform::console::SetEcho(false);
  const Target& t = Targets[state.range(0)];
  state.SetLabel(t.label);
  Time(&Targets[0], state);  // the states made, if the last jump did not make them
  double best = 1e9;
  for (auto _ : state) best = std::min(best, Time(&t, state));
  state.counters["first_frame_s"] = best;
  state.counters["of_whole_run"] = best / WholeRun;
  state.counters["goal"] = t.scene ? 0.1 : 0.25;
}

}  // namespace

BENCHMARK(BM_WholeRun)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ColdJump)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Jump)
    ->DenseRange(0, int(std::size(Targets)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Jumps keep their states in a cache folder of this benchmark's own.
int main(int argc, char** argv) {
  const auto cache = std::filesystem::temp_directory_path() / "q71-bench-jump-cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(cache);
  return 0;
}
