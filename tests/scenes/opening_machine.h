// A fresh machine for the opening's scene tests: heap, VGA, clock, keyboard, the shared buffers,
// optionally the engine with a tiny object in a temporary data directory.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/object.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "scenes/scene_state.h"
#include "tests/support/square_object.h"

namespace opening_test {

namespace fs = std::filesystem;

// Draws Random(n) from `seed` without disturbing the generator.
inline uint16_t PeekRandom(uint32_t seed, uint16_t n) {
  const uint32_t keep = platform::RandSeed();
  platform::SetRandSeed(seed);
  const uint16_t r = platform::Random(n);
  platform::SetRandSeed(keep);
  return r;
}

// The first seed from which Random(n) gives (or does not give, with want0 false) 0.
inline uint32_t SeedWhere(uint16_t n, bool want0, uint32_t from = 1) {
  for (uint32_t s = from;; ++s)
    if ((PeekRandom(s, n) == 0) == want0) return s;
}

inline uint32_t SeedAfter(uint32_t seed, int steps) {
  for (int i = 0; i < steps; ++i) seed = seed * 134775813u + 1u;
  return seed;
}

class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::console::SetEcho(false);
    platform::ResetHeap();
    platform::SetHeapBudget(platform::DefaultHeapBytes);
    platform::vga::Reset();
    platform::timer::Reset();
    platform::timer::UseFixedClock();
    platform::timer::SetStepRate(70);
    platform::keyboard::Reset();
    platform::SetRandSeed(0);
    ShowFades = false;
    dir_ = fs::temp_directory_path() /
           ("q71_opening_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::files::SetDataDir(dir_.string());
    MakeRowTable(RowOffsets, 320);
    AllocSharedBuffers();
  }
  void TearDown() override {
    if (SceneObject.PointX.Allocated()) FreeObject(SceneObject);
    if (EngineInstalled) EngineDone();
    platform::files::SetDataDir(".");
    fs::remove_all(dir_);
  }

  // The engine as the timeline brings it up, with the light map, in mode 13h.
  void StartEngine() {
    EngineStartup();
    AllocBigBuffer(LightMap);
    EngineInit(2500, 1400);
    platform::vga::SetMode(platform::vga::GraphMode);
    MakeLightMap(LightMap, 0, 0);
    platform::console::TakeTranscript();
  }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A flat square facing the viewer (both windings), with normals, under `base`.
  void WriteSquare(const std::string& base, int16_t half = 40) {
    WriteFile(base + ".cof", testsupport::SquareCof(half));
    WriteFile(base + ".nrm", testsupport::SquareNrm());
  }

  static uint8_t* Screen() { return platform::SegPtr(ScreenSeg); }
  static const platform::vga::Dac& Dac() { return platform::vga::DacEntries(); }

  fs::path dir_;
};

}  // namespace opening_test
