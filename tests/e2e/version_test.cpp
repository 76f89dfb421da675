// --version: the name and the project's version on one line, then what this build is made of;
// the program with the software extended type says so.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/run_helpers.h"

namespace e2e {
namespace {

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
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(q71 \d+\.\d+\.\d+( \(git [^)\n]+\))?\n)"
                                                   R"(extended type: ([^;\n]+); parts: window, recorder\n)")))
        << r.out;
    EXPECT_NE(r.out.find(std::string("extended type: ") + c.extended + ";"), std::string::npos) << r.out;
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace e2e
