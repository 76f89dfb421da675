// The program entry: parse the port options, set up the machine, run the timeline, and restore
// the machine however the program ends.
#include "program/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "host/run/run.h"
#include "host/run/signals.h"
#include "host/run/window.h"
#include "host/terminal/terminal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/quit.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "program/about.h"
#include "program/options.h"
#include "scenes/scene_state.h"
#include "sound/setup.h"
#include "timeline/timeline.h"
#include "workers/workers.h"

namespace {

int Fail(const std::string& message) {
  platform::PortMessage(message);
  return 2;
}

// The files of the data pack the demo reads: no output of the run may replace one.
const std::vector<std::string> DataFiles = {
    "dj2.gdm",   "GUS.MSE",    "SB1X.MSE",  "SB2X.MSE",  "SBPRO.MSE", "SB16.MSE",   "PAS.MSE",
    "atmos.pcx", "crapf.pcx",  "dir.pcx",   "dir2.pcx",  "discon.pcx", "font3.pcx", "logoc.pcx",
    "metal1.pcx", "vellogi.pcx", "balls2.cof", "kule.cof", "kuler.cof", "spel.cof",  "tvr.cof",
    "balls2.nrm", "gurk.nrm",  "kuler.nrm", "spel.nrm",  "cpix",      "cpix.hei",  "cpix.yo"};

void ResetMachine(const PortOptions& o) {
  platform::TakeOutputFailure();  // nothing left over from an earlier run in this process
  platform::ResetHeap();
  platform::SetHeapBudget(o.heapBytes ? o.heapBytes : platform::DefaultHeapBytes);
  platform::vga::Reset();
  platform::timer::Reset();
  platform::keyboard::Reset();
  platform::SetRandSeed(0);
  // Other cores only where frames follow each other as fast as they are made.
  workers::SetParts(o.run.headless && o.run.recordFile.empty() ? o.cores : 1);
  platform::files::SetDataDir(o.dataDir);
  platform::keyboard::TypeAhead(o.keys);
  for (const auto& [at, ch] : o.keysAt) platform::keyboard::KeyAt(at, ch);
  host::terminal::UseStdin(true);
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
    errno = 0;
    std::fputs(HelpText().c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      const int e = errno ? errno : EIO;
      std::clearerr(stdout);
      return Fail(std::string("cannot write to standard output: ") + std::strerror(e));
    }
    return 0;
  }
  if (o.version) {
    std::fputs(VersionText().c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::clearerr(stdout);
      return Fail("cannot write to standard output");
    }
    return 0;
  }
  if (o.dataDir.empty()) {
    o.dataDir = FindDataDir(error);
    if (o.dataDir.empty()) return Fail(error);
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status data = fs::status(o.dataDir, ec);
  if (data.type() == fs::file_type::not_found)
    return Fail("the data directory " + o.dataDir + " does not exist");
  if (ec) return Fail("cannot open the data directory " + o.dataDir + ": " + ec.message());
  if (!fs::is_directory(data)) return Fail("the data directory " + o.dataDir + " is not a directory");
  if (const std::string why = platform::files::ReadError(o.dataDir); !why.empty())
    return Fail("cannot read the data directory " + o.dataDir + ": " + why);
  host::run::SetLastRestore(&host::terminal::Restore);  // a lost display ends the program at once
  if (!o.run.headless && !host::window::Available()) {
    // A user who asked for no output would watch nothing for the whole show: say how to see it.
    platform::PortMessage(host::run::OutputNames(o.run).empty()
                              ? "no display: running headless, nothing will be seen; --record q71.mp4 "
                                "makes a video of the show, a desktop session (DISPLAY or "
                                "WAYLAND_DISPLAY) shows it in a window"
                              : "no display: running headless");
    o.run.headless = true;
  }

  ResetMachine(o);
  host::signals::CatchSignals();
  int code = 0;
  try {
    o.run.inputs = DataFiles;
    o.run.heapBytes = o.heapBytes;
    host::run::Start(o.run);
    RunDemo();
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  } catch (const std::exception& e) {  // an output that cannot start, or the port itself failed
    platform::OutputFailed(e.what());
  }
  host::run::PresentLast();  // a message left on the graphics screen is shown
  platform::RunExitProcs();
  host::terminal::Restore();
  // Outputs are put in place only after a normal end: the demo's own end or a closed window;
  // not after one of its error messages, a signal or a failed output.
  std::string failure = platform::TakeOutputFailure();
  const bool errorEnd = platform::EndedOnError();
  try {
    host::run::Stop(failure.empty() && !errorEnd);
  } catch (const std::exception& e) {
    if (failure.empty()) failure = e.what();
  }
  if (errorEnd && failure.empty() && !platform::QuitSignal())
    if (const std::string outputs = host::run::OutputNames(o.run); !outputs.empty())
      platform::PortMessage("the run ended on an error; nothing was kept: " + outputs);
  host::signals::ReleaseSignals();
  if (!failure.empty()) {
    platform::PortMessage(failure);
    code = 2;
  }
  if (const int signal = platform::QuitSignal()) code = 128 + signal;
  return code;
}
