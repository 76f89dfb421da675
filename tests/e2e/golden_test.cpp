// The full headless timeline against the recorded golden frame log: a change to any pixel,
// palette, tick or music position shows here. scripts/regen-golden records it anew on purpose.
// The program built with the software extended type must give the very same log, and so must
// the program on four cores.
#include <gtest/gtest.h>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

struct Program {
  const char* exe;
  const char* cores;  // the --cores value, or null for the default
  const char* name;
};

class Golden : public testing::TestWithParam<Program> {};

TEST_P(Golden, TheTimelineMatchesTheRecordedFrameLog) {
  const fs::path golden = fs::path(DEMO_SOURCE_DIR) / "tests/golden/timeline.tsv";
  ASSERT_TRUE(fs::exists(golden));
  const Program p = GetParam();
  const std::string exe = std::string(DEMO_BINARY_DIR) + "/runner/" + p.exe;
  if (!fs::exists(exe)) GTEST_SKIP() << exe << " is not built in this configuration";
  const fs::path work = TempDir(std::string("golden_") + p.name);
  std::vector<std::string> args = {"--headless", "--data", DataDir(), "--keys", "5",
                                   "--frame-log", (work / "log.tsv").string()};
  if (p.cores) args.insert(args.end(), {"--cores", p.cores});
  const Result r = RunProgram(args, work, "/dev/null", exe);
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream want(golden), got(work / "log.tsv");
  std::string w, g;
  std::getline(want, w);
  std::getline(got, g);
  EXPECT_EQ(g, w) << "header";
  long frame = 0, compared = 0;
  while (std::getline(want, w)) {
    const long wanted = std::stol(w);
    while (frame < wanted && std::getline(got, g)) frame = std::stol(g);
    ASSERT_EQ(frame, wanted) << "the run ended before frame " << wanted;
    ASSERT_EQ(g, w) << "first difference at frame " << wanted
                    << " (run scripts/regen-golden if the change is meant)";
    ++compared;
  }
  EXPECT_GT(compared, 1000);
  EXPECT_FALSE(std::getline(got, g) && std::stol(g) >= frame + 10) << "the run is longer than the golden one";
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Programs, Golden,
                         testing::Values(Program{"demo", nullptr, "Native"},
                                         Program{"demo", "4", "NativeFourCores"},
                                         Program{"demo-soft", nullptr, "SoftExtended"}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
