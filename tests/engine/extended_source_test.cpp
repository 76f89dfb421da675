// The engine and the scenes do their real arithmetic in real::Extended only: no long double,
// no extended literal and no long double library call outside its definition, so a machine
// without the x87 format computes the same frames.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/paths.h"

namespace {

namespace fs = std::filesystem;

// What in a line of code names the machine's extended type: "long double", an extended
// floating literal (1.5L, 0x1p-33L) or a long double library call (sinl( ...); empty if nothing.
std::string ExtendedUse(const std::string& code) {
  static const std::set<std::string> calls = {
      "sinl",   "cosl",  "tanl", "sqrtl", "fabsl", "lrintl", "llrintl", "nearbyintl", "rintl",
      "floorl", "ceill", "powl", "expl",  "logl",  "atanl",  "atan2l",  "frexpl",     "ldexpl"};
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string previous;
  for (size_t i = 0; i < code.size();) {
    if (!word(code[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    const bool number = std::isdigit(static_cast<unsigned char>(code[i]));
    while (j < code.size() &&
           (word(code[j]) ||
            (number && (code[j] == '.' || ((code[j] == '-' || code[j] == '+') &&
                                           std::strchr("eEpP", code[j - 1]) != nullptr)))))
      ++j;
    const std::string token = code.substr(i, j - i);
    size_t k = j;
    while (k < code.size() && code[k] == ' ') ++k;
    if (previous == "long" && token == "double") return "long double";
    if (calls.count(token) && k < code.size() && code[k] == '(') return token;
    if (number && (token.back() == 'L' || token.back() == 'l')) {
      const bool hex = token.size() > 1 && (token[1] == 'x' || token[1] == 'X');
      const bool floating = token.find('.') != std::string::npos ||
                            token.find_first_of(hex ? "pP" : "eE") != std::string::npos;
      if (floating) return token;
    }
    previous = token;
    i = j;
  }
  return "";
}

TEST(ExtendedSource, TheCheckFindsEachKindOfUse) {
  EXPECT_EQ(ExtendedUse("const long  double x = 1;"), "long double");
  EXPECT_EQ(ExtendedUse("y = 0.32L * s;"), "0.32L");
  EXPECT_EQ(ExtendedUse("if (a < 0x1p-33L)"), "0x1p-33L");
  EXPECT_EQ(ExtendedUse("z = 1e-5L;"), "1e-5L");
  EXPECT_EQ(ExtendedUse("w = sinl (p);"), "sinl");
  EXPECT_EQ(ExtendedUse("int n = 100L + 0x10L; float f = 1.5f; Sin(x); double d;"), "");
}

TEST(ExtendedSource, NoLongDoubleOutsideTheExtendedType) {
  const fs::path root(DEMO_SOURCE_DIR);
  int files = 0;
  for (const char* dir : {"engine", "scenes"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      ++files;
      std::ifstream f(e.path());
      std::string line;
      for (int n = 1; std::getline(f, line); ++n) {
        const std::string use = ExtendedUse(line.substr(0, line.find("//")));
        EXPECT_EQ(use, "") << fs::relative(e.path(), root).string() << ":" << n << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 20);
}

}  // namespace
