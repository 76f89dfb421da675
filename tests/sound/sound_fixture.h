// Shared pieces of the sound tests: a fresh machine, a data directory of driver files and small
// modules made here byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "sound/kit.h"
#include "sound/mse_format.h"
#include "sound/setup.h"

namespace soundtest {

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A GDM module: one 8-bit looping square sample, one pattern of 64 rows that strikes a note on
// channel 0 in row 0, played `orders` times. One row lasts speed * 2.5 / 125 seconds.
inline std::vector<uint8_t> MakeGdm(int orders, const std::array<uint8_t, 32>& panMap,
                                    uint8_t speed = 6) {
  std::vector<uint8_t> b(157, 0);
  const char magic[] = "GDM\xFE";
  std::copy(magic, magic + 4, b.begin());
  const char title[] = "sound test";
  std::copy(title, title + sizeof title - 1, b.begin() + 4);
  b[68] = 0x0D, b[69] = 0x0A, b[70] = 0x1A;
  b[71] = 'G', b[72] = 'M', b[73] = 'F', b[74] = 'S';
  b[75] = 1, b[76] = 0, b[79] = 1;
  std::copy(panMap.begin(), panMap.end(), b.begin() + 81);
  b[113] = 64;
  b[114] = speed;
  b[115] = 125;
  b[116] = 3;  // Scream Tracker rules
  Put32(b, 118, uint32_t(b.size()));
  b[122] = uint8_t(orders - 1);
  b.insert(b.end(), size_t(orders), 0);  // every order plays pattern 0
  Put32(b, 128, uint32_t(b.size()));     // one sample header
  std::vector<uint8_t> sample(62, 0);
  const char name[] = "square";
  std::copy(name, name + sizeof name - 1, sample.begin());
  const uint32_t length = 256;
  for (int i = 0; i < 4; ++i) sample[45 + i] = uint8_t(length >> (8 * i));
  sample[53] = uint8_t(length + 1);  // loop end, one past
  sample[54] = uint8_t((length + 1) >> 8);
  sample[57] = 0x05;                 // looping, default volume
  sample[58] = 8363 & 0xFF, sample[59] = 8363 >> 8;
  sample[60] = 64;
  b.insert(b.end(), sample.begin(), sample.end());
  Put32(b, 123, uint32_t(b.size()));  // one pattern
  std::vector<uint8_t> pattern = {0, 0, 0x20, 0x41, 1, 0};
  pattern.insert(pattern.end(), 63, 0);
  pattern[0] = uint8_t(pattern.size());
  b.insert(b.end(), pattern.begin(), pattern.end());
  Put32(b, 132, uint32_t(b.size()));
  for (uint32_t i = 0; i < length; ++i) b.push_back((i / 16) % 2 ? 0xE0 : 0x20);
  return b;
}

inline std::array<uint8_t, 32> PanMap(int used) {
  std::array<uint8_t, 32> m;
  m.fill(0xFF);
  for (int i = 0; i < used; ++i) m[i] = uint8_t(i % 2 ? 12 : 3);
  return m;
}

// A 4-channel ProTracker module ("M.K.") with one pattern and one sample.
inline std::vector<uint8_t> MakeMod() {
  std::vector<uint8_t> b(1084, 0);
  const uint16_t words = 128;  // sample length in words
  b[20 + 22] = words >> 8, b[20 + 23] = words & 0xFF;
  b[20 + 25] = 64;              // volume
  b[20 + 28] = 0, b[20 + 29] = 1;  // loop length 1 word: no loop
  b[950] = 1;                   // song length
  b[952] = 0;                   // order 0: pattern 0
  b[1080] = 'M', b[1081] = '.', b[1082] = 'K', b[1083] = '.';
  std::vector<uint8_t> pattern(1024, 0);
  pattern[0] = 0x01, pattern[1] = 0xAC, pattern[2] = 0x10;  // C-3 (period 428), sample 1
  b.insert(b.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < words * 2; ++i) b.push_back(uint8_t(i % 32 < 16 ? 0x60 : 0xA0));
  return b;
}

// A fresh machine with the echo off and a data directory of its own.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetHeap();
    platform::vga::Reset();
    platform::timer::Reset();
    platform::keyboard::Reset();
    platform::console::SetEcho(false);
    platform::console::TakeTranscript();
    platform::RunExitProcs();
    FreeDriver();
    ForceDriverResult(-1);
    SetFirstParameter("");
    DriverFile.clear();
    dir_ = std::filesystem::temp_directory_path() /
           ("sound_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    platform::files::SetDataDir(dir_.string());
  }
  void TearDown() override {
    platform::RunExitProcs();
    FreeDriver();
    ForceDriverResult(-1);
    std::filesystem::remove_all(dir_);
  }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void WriteDrivers() {
    for (const auto& card : mse::Cards) {
      const auto b = mse::Encode(card);
      WriteFile(std::string(card.file), std::vector<uint8_t>(b.begin(), b.end()));
    }
  }
  // Runs `f`; returns the exit code it stopped with, or -1 when it returned.
  template <class F>
  int ExitCode(F f) {
    try {
      f();
    } catch (const platform::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  std::filesystem::path dir_;
};

}  // namespace soundtest
