// Run-time errors, exit procedures and the run-time's random generator.
#include "platform/runtime.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {
namespace {

std::vector<std::function<void()>>& ExitProcs() {
  static std::vector<std::function<void()>> procs;
  return procs;
}

uint32_t seed = 0;

}  // namespace

void RunError(int n) {
  console::WriteLn("Runtime error " + std::to_string(n) + " at 0000:0000");
  HaltOnError(n);
}

void PortMessage(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", ProgramName, line.c_str());
}

void AddExitProc(std::function<void()> proc) { ExitProcs().push_back(std::move(proc)); }

void RunExitProcs() {
  auto& procs = ExitProcs();
  while (!procs.empty()) {
    auto proc = std::move(procs.back());
    procs.pop_back();
    try {
      proc();
    } catch (const ProgramExit&) {
      // an exit procedure that stops again ends only itself
    }
  }
}

uint16_t Random(uint16_t n) {
  seed = seed * 134775813u + 1u;
  return uint16_t((uint64_t(seed) * n) >> 32);
}

uint32_t RandSeed() { return seed; }
void SetRandSeed(uint32_t s) { seed = s; }

}  // namespace platform
