// The videos through ffmpeg, as the real program writes them: every name reaches ffmpeg and
// ffprobe as a file, whatever it looks like; an archive is the same bytes from run to run, with
// or without --reduce-flashing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

// The run from the closing picture on: quick, with pictures and sound.
std::vector<std::string> Closing(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--headless", "--data", DataDir(), "--keys", "5", "--start", "closing"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The video packets ffprobe counts in `file`.
int64_t VideoPackets(const fs::path& file) {
  const std::string n = testsupport::Shell("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                           "stream=nb_read_packets -of csv=p=0 'file:" + file.string() + "'");
  return n.empty() ? -1 : std::stoll(n);
}

// Folders whose names ffmpeg would take for an option, a protocol or a URL's query or fragment,
// and one with a line break (which a concat list cannot hold): a recording and an archive under
// each, named from the current directory as a user types them.
TEST(VideoNames, EveryFolderNameIsAFileToFfmpeg) {
  if (!testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path work = TempDir("video_names");
  const fs::path here = fs::current_path();
  fs::current_path(work);
  for (const std::string dir : {"-d", "pipe:", "concat:", "a#b", "q?x", "line\nbreak"}) {
    SCOPED_TRACE(dir);
    fs::create_directories(work / dir);
    const Launched r = LaunchProgram(Closing({"--record", dir + "/v.mp4", "--archive", dir + "/a.mkv"}), work);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("\x1a\x45\xdf\xa3"), std::string::npos) << "a video went to standard output";
    EXPECT_EQ(Names(work / dir), (std::vector<std::string>{"a.mkv", "v.mp4"}));
    for (const char* video : {"v.mp4", "a.mkv"}) EXPECT_GT(VideoPackets(work / dir / video), 300) << video;
  }
  fs::current_path(here);
  fs::remove_all(work);
}

// Two runs alike give the same archive byte for byte (no random identifiers, no date), and
// --reduce-flashing leaves it as it is while the pictures shown (the PNG frames) change: the
// archive is the exact record. From the glow scene on, whose palette flickers.
TEST(VideoNames, TheArchiveIsTheSameBytesAndTakesNoReducedFlashing) {
  if (!testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path work = TempDir("archive_bytes");
  auto run = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--headless", "--data", DataDir(), "--keys", "5", "--start", "1",
                                     "--key-at", "17.5", "--archive", (work / (name + ".mkv")).string(),
                                     "--frames", (work / name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Launched r = LaunchProgram(args, work);
    EXPECT_EQ(r.code, 0) << r.err;
    return ReadFile(work / (name + ".mkv"));
  };
  const std::string first = run("first", {}), again = run("again", {}), reduced = run("reduced", {"--reduce-flashing"});
  ASSERT_GT(first.size(), 100000u);
  EXPECT_TRUE(again == first) << "two runs alike give different archives";
  EXPECT_TRUE(reduced == first) << "--reduce-flashing changed the archive";
  size_t changed = 0;
  for (const std::string& png : Names(work / "first"))
    changed += ReadFile(work / "first" / png) != ReadFile(work / "reduced" / png);
  EXPECT_GT(changed, 0u) << "the limiter held no picture: the case shows nothing";
  fs::remove_all(work);
}

}  // namespace
