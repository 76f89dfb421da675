// Shared set-up of the engine tests: a fresh heap and engine, objects built in memory, object
// files in a temporary data directory, exit codes, and pictures of a buffer.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/screen.h"
#include "engine/engine_state.h"
#include "engine/object.h"
#include "engine/raster.h"
#include "engine/scene.h"
#include "host/output/recorder.h"
#include "host/run/run.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace enginetest {

namespace fs = std::filesystem;

using Point = std::array<int16_t, 3>;
using Face = std::array<uint16_t, 3>;

// Builds an object in memory (arrays reserved as LoadObject reserves them).
inline void MakeObject(EngineObject& obj, const std::vector<Point>& points,
                       const std::vector<Face>& faces) {
  // The object stores the last index, not the count, so both lists need at least one entry; an
  // empty one would wrap to 65535.
  obj.LastPoint = uint16_t(points.size() - 1);
  obj.LastFace = uint16_t(faces.size() - 1);
  for (auto* a : {&obj.NormX, &obj.NormY, &obj.NormZ}) a->Allocate(uint32_t(points.size()) + 7);
  for (auto* a : {&obj.PointX, &obj.PointY, &obj.PointZ}) a->Allocate(uint32_t(points.size()) + 5);
  for (auto* a : {&obj.FaceV1, &obj.FaceV2, &obj.FaceV3}) a->Allocate(uint32_t(faces.size()) + 5);
  for (size_t i = 0; i < points.size(); ++i) {
    obj.PointX[uint16_t(i)] = points[i][0];
    obj.PointY[uint16_t(i)] = points[i][1];
    obj.PointZ[uint16_t(i)] = points[i][2];
  }
  // Corner numbers are copied without a check against the points, which lets a test build faces
  // that name a point past the last one.
  for (size_t j = 0; j < faces.size(); ++j) {
    obj.FaceV1[uint16_t(j)] = faces[j][0];
    obj.FaceV2[uint16_t(j)] = faces[j][1];
    obj.FaceV3[uint16_t(j)] = faces[j][2];
  }
}

// The exit code a call ends the program with, or -1 when it returns.
template <typename F>
int ExitCode(F&& f) {
  // The platform layer ends the program by throwing ProgramExit, so a fatal path can be tested
  // without ending the test run. Other exceptions pass through.
  try {
    f();
  } catch (const platform::ProgramExit& e) {
    return e.code;
  }
  return -1;
}

// Writes a 320 x 200 buffer as a PNG, each byte through `palette` (or as grey).
inline bool WriteBufferPng(const std::string& file, const uint8_t* pixels,
                           const std::array<uint8_t, 768>* palette = nullptr) {
  std::vector<uint8_t> rgb(320 * 200 * 3);
  // The caller must supply at least 64000 bytes. Palette components are six-bit and are stretched
  // to eight: 63 gives 255, and 32 gives 32 * 255 / 63 = 129.
  for (int i = 0; i < 64000; ++i)
    for (int c = 0; c < 3; ++c)
      rgb[i * 3 + c] = palette ? uint8_t((*palette)[pixels[i] * 3 + c] * 255 / 63) : pixels[i];
  return host::output::WritePng(file, rgb.data(), 320, 200);
}

// The engine keeps its state in globals that outlive a test, so each test has to begin by putting
// them back to known values. A derived fixture that overrides SetUp must call this one first.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::console::SetEcho(false);
    // Whatever an earlier test left in the engine and the global arrays is released before the
    // heap is reset, and the engine starts up only after heap, display and timer are fresh.
    EngineDone();
    ReleaseBucketSort();
    FaceShiftX.Release();
    FaceShiftY.Release();
    platform::ResetHeap();
    platform::SetHeapBudget(platform::DefaultHeapBytes);
    platform::vga::Reset();
    platform::timer::Reset();
    EngineStartup();
    RenderMode = 0;
    FaceShiftEnabled = false;
    FaceShiftScale = 0;
    AltTargetSeg = AltMapSeg1 = AltMapSeg2 = 0;
    ClearScene();
    // Drops any text printed during set-up, so a test reads just its own output.
    platform::console::TakeTranscript();
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("q71_engine_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    platform::files::SetDataDir(dir_.string());
  }
  void TearDown() override {
    EngineDone();
    fs::remove_all(dir_);
  }

  // The name is relative to the directory that SetUp made the data directory, so the engine finds
  // the file under the same name. Binary mode keeps bytes equal to a newline unchanged.
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A .cof file: header, points, faces, little-endian words.
  static std::vector<uint8_t> CofBytes(const std::vector<Point>& points,
                                       const std::vector<Face>& faces) {
    std::vector<uint8_t> b;
    // Low byte first: -3 is FFFDh and goes out as FDh, FFh.
    auto word = [&](uint16_t w) {
      b.push_back(uint8_t(w));
      b.push_back(uint8_t(w >> 8));
    };
    // The header holds last indexes, as the object does, so neither list may be empty. Three
    // points and one face make 4 + 18 + 6 = 28 bytes.
    word(uint16_t(points.size() - 1));
    word(uint16_t(faces.size() - 1));
    for (const Point& p : points)
      for (int16_t c : p) word(uint16_t(c));
    for (const Face& f : faces)
      for (uint16_t c : f) word(c);
    return b;
  }

  // Taking the transcript also empties it, so a second call returns only what was printed since
  // the first.
  std::vector<std::string> TranscriptLines() {
    std::vector<std::string> lines;
    std::string text = platform::console::TakeTranscript(), line;
    for (char ch : text) {
      if (ch == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += ch;
      }
    }
    // Text without a closing newline still counts as a line, while a closing newline adds no empty
    // one.
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
};

}  // namespace enginetest
