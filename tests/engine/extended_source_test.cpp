// The engine and the scenes do their real arithmetic in engine::Extended only: no long double,
// no extended literal and no long double library call outside its definition, so a machine
// without the x87 format computes the same frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ExtendedSource, NoLongDoubleOutsideTheExtendedType) {
  const fs::path root(DEMO_SOURCE_DIR);
  const std::regex banned(
      R"(long\s+double|\b(sin|cos|tan|sqrt|fabs|lrint|llrint|nearbyint|rint|floor|ceil|pow|exp|log|atan2?)l\s*\(|\b[0-9]+\.?[0-9]*([eE][-+]?[0-9]+)?L\b)");
  int files = 0;
  for (const char* dir : {"engine", "scenes"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      if (e.path() == root / "engine/numeric.h") continue;  // the type's definition
      ++files;
      std::ifstream f(e.path());
      std::string line;
      for (int n = 1; std::getline(f, line); ++n) {
        const std::string code = line.substr(0, line.find("//"));
        EXPECT_FALSE(std::regex_search(code, banned))
            << fs::relative(e.path(), root).string() << ":" << n << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 20);
}

}  // namespace
