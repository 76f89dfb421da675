// Every committed seed and every input a fuzz target once failed on, replayed through the fuzz
// targets' own entries in the ordinary build: each must come back (a program end is fine).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/paths.h"

#define FUZZ_ENTRY static int FuzzPcx
#include "fuzz/fuzz_pcx.cpp"
#undef FUZZ_ENTRY
#define FUZZ_ENTRY static int FuzzObject
#include "fuzz/fuzz_object.cpp"
#undef FUZZ_ENTRY
#define FUZZ_ENTRY static int FuzzPath
#include "fuzz/fuzz_path.cpp"
#undef FUZZ_ENTRY
#define FUZZ_ENTRY static int FuzzHeight
#include "fuzz/fuzz_height.cpp"
#undef FUZZ_ENTRY
#define FUZZ_ENTRY static int FuzzDriver
#include "fuzz/fuzz_driver.cpp"
#undef FUZZ_ENTRY
#define FUZZ_ENTRY static int FuzzModule
#include "fuzz/fuzz_module.cpp"
#undef FUZZ_ENTRY

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

// A case shows as its name in the test output.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

const Target Targets[] = {{"pcx", FuzzPcx},       {"object", FuzzObject}, {"path", FuzzPath},
                          {"height", FuzzHeight}, {"driver", FuzzDriver}, {"module", FuzzModule}};

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> files;
  const fs::path src = DEMO_SOURCE_DIR;
  for (const fs::path& dir : {src / "fuzz" / "corpus" / target,
                              src / "tests" / "fuzz_regressions" / "inputs" / target}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryInputComesBack) {
  const auto files = Inputs(GetParam().name);
  EXPECT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream f(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
    EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
  }
  fuzz::FreshMachine();  // nothing of the last input stays behind
}

INSTANTIATE_TEST_SUITE_P(FuzzTargets, Replay, ::testing::ValuesIn(Targets),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
