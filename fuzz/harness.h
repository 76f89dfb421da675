// What every fuzz target shares: a fresh machine per input, a private data directory that the
// input is written into (files are read by DOS name), and splitting one input into several files.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "host/music/music.h"
#include "host/run/run.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "scenes/scene_state.h"
#include "sound/kit.h"
#include "sound/music_control.h"
#include "tests/support/square_object.h"

// The entry of a target; the regression tests include a target under a name of their own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY extern "C" int LLVMFuzzerTestOneInput
#endif

namespace fuzz {

namespace fs = std::filesystem;

// Parts of one input are separated by this marker (also in fuzz/split.dict).
inline constexpr std::string_view Separator = "\n--FUZZ-SPLIT--\n";

// The input cut at each separator; missing parts are absent (not empty).
inline std::vector<std::string_view> Split(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const size_t at = rest.find(Separator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + Separator.size());
  }
  parts.push_back(rest);
  return parts;
}

// The parts joined into one input (seed making and regression tests).
inline std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.insert(out.end(), Separator.begin(), Separator.end());
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

// This process's data directory, made on first use and removed at exit.
inline const fs::path& DataDir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "q71_fuzz_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(DataDir(), ec);
    });
    return fs::path(tmpl);
  }();
  return dir;
}

// Empties the data directory.
inline void ClearDataDir() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(DataDir(), ec)) fs::remove_all(e.path(), ec);
}

inline void WriteFile(const std::string& name, const void* data, size_t size) {
  std::ofstream f(DataDir() / name, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(size));
}
inline void WriteFile(const std::string& name, std::string_view bytes) {
  WriteFile(name, bytes.data(), bytes.size());
}
inline void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  WriteFile(name, bytes.data(), bytes.size());
}

// Little-endian reads of an options part; bytes past its end read 0.
struct Options {
  std::string_view bytes;
  size_t at = 0;
  uint8_t Byte() { return at < bytes.size() ? uint8_t(bytes[at++]) : uint8_t((++at, 0)); }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return uint16_t(lo | Byte() << 8);
  }
  uint32_t Long() {
    const uint32_t lo = Word();
    return lo | uint32_t(Word()) << 16;
  }
};

// Releases everything the previous input took (engine arrays, the scene's object, the music),
// then puts the machine back to its power-on state: fresh heap, VGA, clock (fixed-step, 70 Hz),
// keyboard, generator, an empty data directory, the headless frontend.
inline void FreshMachine() {
  static bool once = [] {
    platform::console::SetEcho(false);
    platform::files::SetDataDir(DataDir().string());
    return true;
  }();
  (void)once;
  ForceDriverResult(-1);
  FreeDriver();
  platform::music::Unload();
  platform::music::CloseOutput();
  if (SceneObject.PointX.Allocated() || SceneObject.FaceV1.Allocated()) FreeObject(SceneObject);
  EngineDone();
  ReleaseBucketSort();
  FaceShiftX.Release();
  FaceShiftY.Release();
  LightMap = BigBuffer{};
  platform::RunExitProcs();
  platform::ResetHeap();
  platform::SetHeapBudget(platform::DefaultHeapBytes);
  platform::vga::Reset();
  platform::timer::Reset();
  host::run::Options o;
  o.headless = true;
  o.fps = 70;
  host::run::Start(o);  // fixed-step clock at 70 frames a second
  platform::keyboard::Reset();
  platform::SetRandSeed(0);
  ShowFades = false;
  platform::console::Clear();
  platform::console::TakeTranscript();
  ClearDataDir();
}

// The engine as the timeline brings it up for the closing scenes: light map, scene arrays, the
// shared buffers, mode 13h.
inline void StartEngine() {
  EngineStartup();
  AllocBigBuffer(LightMap);
  EngineInit(2500, 1400);
  MakeRowTable(RowOffsets, 320);
  AllocSharedBuffers();
  platform::vga::SetMode(platform::vga::GraphMode);
  MakeLightMap(LightMap, 0, 0);
  platform::console::TakeTranscript();
}

// Runs a piece of the program; a program end (Halt, RunError) is a normal outcome: its code, or
// -1 when the piece returned. With FUZZ_TRACE set, each outcome and the console text go to
// standard error (to see how far an input gets).
template <typename F>
int Run(F&& f) {
  int code = -1;
  try {
    f();
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  }
  if (std::getenv("FUZZ_TRACE")) {
    const std::string text = platform::console::TakeTranscript();
    std::fprintf(stderr, "[fuzz] exit %d, frames %llu: %s\n", code,
                 (unsigned long long)host::run::FrameCount(), text.c_str());
  }
  return code;
}

// A small valid object: a square facing the viewer (both windings), and its point normals.
inline std::vector<uint8_t> SquareCof(int16_t half = 30) { return testsupport::SquareCof(half); }
inline std::vector<uint8_t> SquareNrm() { return testsupport::SquareNrm(); }

}  // namespace fuzz
