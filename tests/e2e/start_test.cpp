// --start: the run up to a scene goes by unseen and unheard, and from that scene's first frame on
// it is the same run as a full one, frame numbers and times included.
#include <gtest/gtest.h>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

// The header and the lines from the first frame of `scene` on.
std::string FromScene(const std::string& log, const std::string& scene) {
  const size_t header = log.find('\n') + 1;
  const size_t at = log.find("\t" + scene + "\t", header);
  if (at == std::string::npos) return log.substr(0, header);
  const size_t line = log.rfind('\n', at) + 1;
  return log.substr(0, header) + log.substr(line);
}

TEST(Start, FromASceneOnTheFrameLogIsTheFullRunsLineForLine) {
  const fs::path work = TempDir("start");
  const std::vector<std::string> run = {"--headless", "--data", DataDir(), "--keys", "5"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Result full = RunProgram(with({"--frame-log", (work / "full.tsv").string()}), work);
  ASSERT_EQ(full.code, 0) << full.err;
  const std::string whole = ReadFile(work / "full.tsv");

  struct Case {
    const char* start;
    const char* scene;
  };
  for (const Case c : {Case{"5", "KeyframedFlightScene"}, Case{"closing", "Closing"}}) {
    SCOPED_TRACE(c.start);
    const fs::path log = work / (std::string(c.start) + ".tsv");
    const fs::path wav = work / (std::string(c.start) + ".wav");
    const Result r =
        RunProgram(with({"--start", c.start, "--frame-log", log.string(), "--wav", wav.string()}),
                   work);
    ASSERT_EQ(r.code, 0) << r.err;
    // Keys typed ahead still answer the card menu, and the run ends as a full one does.
    EXPECT_NE(r.out.find("Pro Audio Spectrum"), std::string::npos);
    EXPECT_NE(r.out.find("...we live, we die, we multiply..."), std::string::npos);
    const std::string want = FromScene(whole, c.scene);
    ASSERT_GT(want.size(), 100u);
    EXPECT_TRUE(ReadFile(log) == want) << "the log differs from the full run's from " << c.scene;
    // The sound recorded is that of the part played: from the scene's first frame to the end.
    const std::vector<LogLine> lines = ReadLog(log);
    ASSERT_FALSE(lines.empty());
    const double played = lines.back().time + 1 / 70.0 - lines.front().time;
    const double heard = double(fs::file_size(wav) - 44) / (44100 * 4);
    EXPECT_NEAR(heard, played, 0.05);
  }
  fs::remove_all(work);
}

TEST(Start, AStartThatIsNoSceneNorMomentIsRefused) {
  const fs::path work = TempDir("start_bad");
  for (const char* bad : {"0", "8", "Closing", "", "flight", "1:60", "2:5", "-1", "1:", ":30", "1:30:00", "1.5.2", "0x10"}) {
    const Result r = RunProgram({"--headless", "--data", DataDir(), "--start", bad}, work);
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_NE(r.err.find("bad value for --start: " + std::string(bad) +
                         " (a scene from 1 to 7, closing, or a moment of the show: minutes and seconds "
                         "such as 2:31.5, or seconds such as 151.5)"),
              std::string::npos)
        << bad << ": " << r.err;
  }
  fs::remove_all(work);
}

}  // namespace

namespace {

TEST(Start, AMomentPastTheEndOfTheShowIsSaidAndKeepsNothing) {
  const fs::path work = TempDir("start_late");
  const Result r = RunProgram({"--headless", "--data", DataDir(), "--keys", "5", "--start", "9:00", "--frame-log",
                               (work / "log.tsv").string()},
                              work);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("q71: --start 9:00.00 is past the end of the show (4:44.93)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work / "log.tsv"));
  fs::remove_all(work);
}

}  // namespace
