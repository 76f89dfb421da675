// --version: the name and the project's version on one line, then what this build is made of;
// the program with the software extended type says so.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_helpers.h"

namespace e2e {
namespace {

// "q71 1.0.0" or "q71 1.0.0 (git DESCRIPTION)"
bool VersionLine(const std::string& line) {
  const std::string name = "q71 ";
  if (line.rfind(name, 0) != 0) return false;
  const size_t space = line.find(' ', name.size());
  const std::string version = line.substr(name.size(), space - name.size());
  int dots = 0;
  for (const char c : version) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  if (dots != 2 || version.front() == '.' || version.back() == '.' ||
      version.find("..") != std::string::npos)
    return false;
  if (space == std::string::npos) return true;
  const std::string rest = line.substr(space);
  return rest.size() > 7 && rest.rfind(" (git ", 0) == 0 && rest.back() == ')';
}

TEST(Version, NamesTheVersionThenTheBuild) {
  const fs::path work = TempDir("version");
  struct Case {
    std::string exe;
    const char* extended;
  } cases[] = {{DemoExe(), "the machine's x87 long double"},
               {std::string(DEMO_BINARY_DIR) + "/runner/demo-soft", "the x87 format in software"}};
  for (const Case& c : cases) {
    const Result r = RunProgram({"--version"}, work, "/dev/null", c.exe);
    EXPECT_EQ(r.code, 0) << c.exe;
    EXPECT_EQ(r.err, "") << c.exe;
    const size_t newline = r.out.find('\n');
    ASSERT_NE(newline, std::string::npos) << r.out;
    EXPECT_TRUE(VersionLine(r.out.substr(0, newline))) << r.out;
    EXPECT_EQ(r.out.substr(newline + 1),
              std::string("extended type: ") + c.extended + "; parts: window, recorder\n");
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace e2e
