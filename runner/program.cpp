// The program entry: parse the port options, set up the machine, run the timeline, and restore
// the machine however the program ends.
#include "runner/program.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "platform/window.h"
#include "runner/options.h"
#include "runner/timeline.h"
#include "scenes/settings.h"
#include "sound/setup.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "demo: %s\n", message.c_str());
  return 2;
}

void ResetMachine(const PortOptions& o) {
  platform::ResetHeap();
  platform::SetHeapBudget(o.heapBytes ? o.heapBytes : platform::DefaultHeapBytes);
  platform::vga::Reset();
  platform::timer::Reset();
  platform::keyboard::Reset();
  platform::SetRandSeed(0);
  platform::files::SetDataDir(o.dataDir);
  platform::keyboard::TypeAhead(o.keys);
  for (const auto& [at, ch] : o.keysAt) platform::keyboard::KeyAt(at, ch);
  platform::keyboard::UseStdin(true);
  SetFirstParameter(o.params.empty() ? std::string() : o.params.front());
  ShowFades = o.showFades;
}

}  // namespace

int DemoMain(const std::vector<std::string>& args) {
  std::string error;
  auto parsed = ParseOptions(args, error);
  if (!parsed) return Fail(error);
  PortOptions o = std::move(*parsed);
  if (o.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(o.dataDir, ec))
    return Fail("the data directory " + o.dataDir + " does not exist");
  if (!o.frame.headless && !platform::window::Available()) {
    std::fprintf(stderr, "demo: no display, running headless\n");
    o.frame.headless = true;
  }

  ResetMachine(o);
  try {
    platform::frame::Start(o.frame);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }

  int code = 0;
  try {
    RunDemo();
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  }
  platform::frame::PresentLast();  // a message left on the graphics screen is shown
  platform::RunExitProcs();
  platform::keyboard::RestoreTerminal();
  try {
    platform::frame::Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    if (code == 0) code = 2;
  }
  return code;
}
