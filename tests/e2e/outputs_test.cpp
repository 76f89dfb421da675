// What the program writes survives a full disk and a signal, what it reads cannot make it spin,
// and its own messages say what is wrong; all through the real program.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

bool IsFifo(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A short whole run: the card at once, a key at once, so every scene draws one frame.
std::vector<std::string> ShortRun(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--headless", "--data", DataDir(), "--keys", "5", "--key-at", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A directory on a small file system that fills up: a tmpfs of `bytes` in a mount namespace of
// this test process when it may mount (as root), else none (the file size limit stands in).
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, size_t bytes) : dir_(dir) {
    fs::create_directories(dir);
    static const bool ownNamespace =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ownNamespace && mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

class FullDisk : public ::testing::TestWithParam<OutputCase> {};

void RunOnAFullDisk(const OutputCase& c, const fs::path& work);

// The disk fills up while the output is written: one line says what failed, exit code 2, the old
// file is as it was and nothing else is left.
TEST_P(FullDisk, LeavesTheOldFileAndNoTemporary) {
  const OutputCase& c = GetParam();
  if (c.video && !testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path work = TempDir(std::string("full_") + c.name);
  RunOnAFullDisk(c, work);
  fs::remove_all(work);
}

void RunOnAFullDisk(const OutputCase& c, const fs::path& work) {
  const fs::path disk = work / "disk";
  const SmallDisk small(disk, Old.size() + 8 * 1024);
  fs::create_directories((disk / c.old).parent_path());
  WriteFile(disk / c.old, Old);  // leaves 8 KiB free
  Launch how;
  if (!small.Mounted()) how.fileSizeLimit = 8 * 1024;
  const Launched r = LaunchProgram(ShortRun({c.option, (disk / c.file).string()}), work, how);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("q71: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find((disk / c.file).string()), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(disk / c.old), Old);
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(disk)) left.push_back(fs::relative(e.path(), disk).string());
  std::sort(left.begin(), left.end());
  const fs::path old = c.old;
  std::vector<std::string> want = {old.string()};
  if (old.has_parent_path()) want.insert(want.begin(), old.parent_path().string());
  EXPECT_EQ(left, want);
  ::testing::Test::RecordProperty("disk", small.Mounted() ? "tmpfs" : "file size limit");
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDisk, ::testing::ValuesIn(Outputs),
                         [](const auto& param) { return std::string(param.param.name); });

// The disk fills while ffmpeg joins the recording (another process takes the room): whatever
// ffmpeg says, the recording does not count; one line, exit code 2, the old file as it was.
TEST(FullDisk, WhileTheRecordingIsJoined) {
  if (!testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path work = TempDir("full_join");
  {
    const fs::path disk = work / "disk";
    const SmallDisk small(disk, 600 << 20);  // room for a whole recording on one CPU
    if (!small.Mounted()) GTEST_SKIP() << "needs a tmpfs of its own (root, a mount namespace)";
    WriteFile(disk / "old.mp4", Old);
    const std::string ffmpeg = testsupport::Shell("command -v ffmpeg");
    fs::create_directories(work / "bin");
    // ffmpeg that, for the join (the pass that copies), first fills the disk but for 800 KiB (less than the file).
    WriteFile(work / "bin" / "ffmpeg",
              "#!/bin/sh\ncase \"$*\" in *'-c copy'*)\n"
              "  free=$(df -k --output=avail '" + disk.string() + "' | tail -1)\n"
              "  dd if=/dev/zero of='" + disk.string() + "/filler' bs=1k count=$((free - 800)) 2>/dev/null;;\nesac\n"
              "exec '" + ffmpeg.substr(0, ffmpeg.size() - 1) + "' \"$@\"\n");
    fs::permissions(work / "bin" / "ffmpeg", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((work / "bin").string() + ":" + path).c_str(), 1);
    Launch how;
    how.cpus = 1;
    const Launched r = LaunchProgram({"--headless", "--data", DataDir(), "--keys", "5", "--key-at", "1", "--record",
                                      (disk / "old.mp4").string()}, work, how);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("q71: recording " + (disk / "old.mp4").string() + " failed: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(ReadFile(disk / "old.mp4") == Old);
    EXPECT_EQ(Names(disk), (std::vector<std::string>{"filler", "old.mp4"}));
  }
  fs::remove_all(work);
}

// The room a video needs is worked out from what the run records: a disk that cannot hold what
// it writes at once (the spool and the pieces, then the pieces and the joined copy) is refused
// before the run, one with room enough is not; two videos on one disk need the sum of their rooms.
TEST(FullDisk, RoomForWhatTheRunRecords) {
  if (!testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path work = TempDir("spool_room");
  const struct {
    const char* name;
    size_t disk;
    std::vector<std::string> args;  // the outputs in the disk's folder, as "@/NAME"
    const char* refused;            // the output refused, or none
  } cases[] = {
      {"a whole recording on 50 MB", 50 << 20, {"--record", "@/old.mkv"}, "old.mkv"},
      {"a whole archive on 1.2 GB", 1200 << 20, {"--archive", "@/old.mkv"}, "old.mkv"},
      {"the closing's archive on 50 MB", 50 << 20, {"--start", "closing", "--archive", "@/old.mkv"}, nullptr},
      {"the closing's recording on 50 MB", 50 << 20, {"--start", "closing", "--record", "@/old.mkv"}, nullptr},
      {"both from the closing on 50 MB", 50 << 20,
       {"--start", "closing", "--record", "@/old.mkv", "--archive", "@/new.mkv"}, "new.mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path disk = work / "disk";
    const SmallDisk small(disk, c.disk);
    if (!small.Mounted()) GTEST_SKIP() << "needs a tmpfs of its own (root, a mount namespace)";
    WriteFile(disk / "old.mkv", Old);
    std::vector<std::string> args = {"--headless", "--data", DataDir(), "--keys", "5"};
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? disk.string() + a.substr(1) : a);
    const Launched r = LaunchProgram(args, work);
    if (c.refused) {
      EXPECT_EQ(r.code, 2) << r.err;
      const std::string head = "q71: cannot record " + (disk / c.refused).string() + ": it needs about ";
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(" MB in " + disk.string()), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");  // before the run
      EXPECT_TRUE(ReadFile(disk / "old.mkv") == Old);
      EXPECT_EQ(Names(disk), std::vector<std::string>{"old.mkv"});
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_GT(fs::file_size(disk / "old.mkv"), Old.size());
    }
  }
  fs::remove_all(work);
}

// True once the run writes its outputs (a temporary file is there).
bool Writing(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".part") return true;
  return false;
}

// One output that fails at the end keeps every other output of the run from its place too: the
// frame log, complete on a disk with room, does not replace the old one when the WAV fails.
TEST(FullDiskForOne, LeavesEveryOldFile) {
  const fs::path work = TempDir("full_one");
  {
    const fs::path disk = work / "disk";
    const SmallDisk small(disk, Old.size() + 8 * 1024);
    WriteFile(disk / "q71.wav", Old);
    WriteFile(work / "log.tsv", Old);
    Launch how;
    if (!small.Mounted()) how.fileSizeLimit = Old.size() + 8 * 1024;  // the log fits, the WAV not
    const Launched r = LaunchProgram(
        ShortRun({"--frame-log", (work / "log.tsv").string(), "--wav", (disk / "q71.wav").string()}), work, how);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write the sound file " + (disk / "q71.wav").string()), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(work / "log.tsv"), Old);
    EXPECT_EQ(ReadFile(disk / "q71.wav"), Old);
    EXPECT_EQ(Names(disk), std::vector<std::string>{"q71.wav"});
  }
  EXPECT_EQ(Names(work), (std::vector<std::string>{"disk", "log.tsv", "stderr.txt", "stdout.txt"}));
  fs::remove_all(work);
}

// Outputs as a set: a target that is one of the run's inputs, a file two outputs name, a file the
// user may not write are refused before the run, with one line and nothing written.
TEST(Targets, RefusedBeforeTheRun) {
  const fs::path work = TempDir("targets");
  const fs::path data = CopyData(work);
  const std::string module = ReadFile(data / "dj2.gdm");
  WriteFile(work / "x", Old);
  WriteFile(work / "ro.wav", Old);
  fs::permissions(work / "ro.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path links = TempDir("targets_links");  // apart: nobody's run would not pass the loop
  fs::create_symlink("loop.mkv", links / "loop.mkv");  // a link to itself
  const std::string loop = (links / "loop.mkv").string(), loopLeaf = loop + "/x.mkv";
  const std::string looped = "Too many levels of symbolic links";
  fs::permissions(work, fs::perms::all);  // an ordinary user may write there, not the file
  const std::string x = (work / "x").string(), dotX = (work / "." / "x").string();
  const struct {
    const char* name;
    std::vector<std::string> outputs;
    std::string err;
    bool asUser;  // as an ordinary user
  } cases[] = {
      {"an input", {"--wav", (data / "dj2.gdm").string()},
       "cannot write the sound file " + (data / "dj2.gdm").string() + ": it is one of the run's inputs", false},
      {"one file twice", {"--frame-log", x, "--wav", x}, "cannot write the sound file " + x + ": the frame log " + x + " names the same file", false},
      {"two names of one file", {"--frame-log", x, "--wav", dotX}, "cannot write the sound file " + dotX + ": the frame log " + x + " names the same file", false},
      {"a new file twice", {"--wav", (work / "new.mkv").string(), "--record", (work / "." / "new.mkv").string()},
       "cannot write the recording " + (work / "." / "new.mkv").string() + ": the sound file " + (work / "new.mkv").string() + " names the same file", false},
      {"the archive on the recording", {"--record", (work / "new.mkv").string(), "--archive", (work / "." / "new.mkv").string()},
       "cannot write the archive " + (work / "." / "new.mkv").string() + ": the recording " + (work / "new.mkv").string() + " names the same file", false},
      {"read-only", {"--wav", (work / "ro.wav").string()}, "cannot write the sound file " + (work / "ro.wav").string() + ": Permission denied", true},
      // The data files are looked up in any case: this name would be read as the module.
      {"a data file in another case", {"--wav", (data / "DJ2.gdm").string()},
       "cannot write the sound file " + (data / "DJ2.gdm").string() + ": it would be read as the data file dj2.gdm (their names match in any case)", false},
      {"a picture's name in another case", {"--frame-log", (data / "Cpix.Hei").string()},
       "cannot write the frame log " + (data / "Cpix.Hei").string() + ": it would be read as the data file cpix.hei (their names match in any case)", false},
      {"a link loop as the recording", {"--record", loop}, "cannot write the recording " + loop + ": " + looped, false},
      {"a link loop as the archive", {"--archive", loop}, "cannot write the archive " + loop + ": " + looped, false},
      {"a link loop above the archive", {"--archive", loopLeaf}, "cannot write the archive " + loopLeaf + ": " + looped, false},
      {"a link loop as the sound file", {"--wav", loop}, "cannot write the sound file " + loop + ": " + looped, false},
  };
  // Root may write any file: the read-only case runs as an ordinary user, who needs the program
  // and the folder (a checkout in a private folder is out of that user's reach).
  std::optional<OtherUser> user;
  std::string skipped;
  if (access((work / "ro.wav").c_str(), W_OK) == 0) {
    user.emplace();
    if (user->Usable()) user->whyNot = OtherUser::Share(work);
    if (!user->Usable()) skipped = "the read-only case as another user: " + user->whyNot;
  }
  for (const auto& c : cases) {
    if (c.asUser && !skipped.empty()) continue;
    std::vector<std::string> args = {"--headless", "--data", data.string(), "--keys", "5", "--key-at", "0"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    Launch how;
    if (c.asUser && user) user->RunAs(how);
    const Launched r = LaunchProgram(args, work, how);
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_EQ(r.err, "q71: " + c.err + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;  // refused before the run
    EXPECT_EQ(ReadFile(data / "dj2.gdm"), module) << c.name;
    EXPECT_EQ(ReadFile(work / "x"), Old) << c.name;
    EXPECT_EQ(ReadFile(work / "ro.wav"), Old) << c.name;
    EXPECT_EQ(Names(work), (std::vector<std::string>{"data", "ro.wav", "stderr.txt", "stdout.txt", "x"})) << c.name;
    EXPECT_EQ(Names(links), std::vector<std::string>{"loop.mkv"}) << c.name;
    EXPECT_TRUE(fs::is_symlink(links / "loop.mkv")) << c.name;
    EXPECT_EQ(Names(data), Names(DataDir())) << c.name;
  }
  fs::remove_all(work);
  fs::remove_all(links);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A target that cannot be replaced any more at the end (made a directory during the run) keeps
// every output from its place: the frame log, complete, leaves the old one as it was.
TEST(Targets, CheckedAgainBeforeTheFirstRename) {
  const fs::path work = TempDir("targets_late");
  WriteFile(work / "a.tsv", Old);
  Launch how;
  how.meanwhile = [&](pid_t) {
    if (!Writing(work)) return false;
    fs::create_directory(work / "b.wav");
    return true;
  };
  const Launched r = LaunchProgram(
      {"--headless", "--data", DataDir(), "--keys", "5", "--key-at", "3", "--frame-log", (work / "a.tsv").string(),
       "--wav", (work / "b.wav").string()}, work, how);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, "q71: cannot write the sound file " + (work / "b.wav").string() + ": Is a directory\n");
  EXPECT_TRUE(ReadFile(work / "a.tsv") == Old);
  EXPECT_EQ(Names(work), (std::vector<std::string>{"a.tsv", "b.wav", "stderr.txt", "stdout.txt"}));
  fs::remove_all(work);
}

// The frames directory is one output: an earlier run's frames there give way to the new set as
// a whole (those not written over are removed with the new ones put in place); other files stay.
TEST(Frames, AnEarlierRunsFramesGiveWay) {
  const fs::path work = TempDir("frames_again"), frames = work / "frames";
  fs::create_directories(frames);
  const std::vector<std::string> old = {"frame000001.png", "frame000500.png", "frame1000000.png"};
  const std::vector<std::string> others = {"frame.png", "frame_cover.png", "frame000002.png.txt", "notes.txt"};
  for (const auto& n : old) WriteFile(frames / n, Old);
  for (const auto& n : others) WriteFile(frames / n, Old);
  const Launched r = LaunchProgram(ShortRun({"--frames", frames.string(), "--frames-every", "100"}), work);
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> want = {"frame000001.png", "frame000101.png", "frame000201.png", "frame000301.png"};
  want.insert(want.end(), others.begin(), others.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(frames), want);
  EXPECT_NE(ReadFile(frames / "frame000001.png"), Old);
  for (const auto& n : others) EXPECT_EQ(ReadFile(frames / n), Old) << n;
  fs::remove_all(work);
}

// A lock file as a run holds it while it lives, from this test process: the run it stands for
// lives elsewhere (another PID namespace, another host), its process id unknown here.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_SH) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Temporary files of a run that was killed (SIGKILL, a power cut: its lock no longer held) are
// removed by the next run that writes there, with the lock file it left; a run's whose lock is
// held stays, whatever its process id (here one no process can have), and a live process's id
// keeps nothing (in another PID namespace it is another process); files not named as ours stay.
// Temporary names are short and hidden, so a target of the longest name a directory takes is
// written too.
TEST(Stale, TemporariesOfADeadRunAreRemoved) {
  const fs::path work = TempDir("stale");
  const std::string dead = "31337", alive = std::to_string(getpid()), elsewhere = "4194305";  // above pid_max
  const std::vector<std::string> gone = {".q71." + dead + ".0.part", ".q71." + dead + ".1.seg3.frames.part",
                                         ".q71." + dead + ".1.audio.part", ".q71." + dead + ".lock",
                                         ".q71." + alive + ".0.part"};
  std::vector<std::string> kept = {".q71." + elsewhere + ".0.part", ".q71." + elsewhere + ".2.seg1.mkv.part",
                                   ".q71." + elsewhere + ".lock", "notes." + dead + ".0.part", ".q71." + dead + ".x.part",
                                   "keep." + dead, "log.tsv", "stderr.txt", "stdout.txt"};
  for (const auto& n : gone) WriteFile(work / n, Old);
  for (const auto& n : kept) WriteFile(work / n, Old);
  const HeldLock lock(work / (".q71." + elsewhere + ".lock"));
  ASSERT_TRUE(lock.Held());
  const std::string longest = std::string(251, 'w') + ".wav", longestVideo = std::string(251, 'v') + ".mkv";
  std::vector<std::string> outputs = {"--frame-log", (work / "log.tsv").string(), "--wav", (work / longest).string()};
  if (testsupport::HaveFfmpeg()) outputs.insert(outputs.end(), {"--record", (work / longestVideo).string()});
  const Launched r = LaunchProgram(ShortRun(outputs), work);
  EXPECT_EQ(r.code, 0) << r.err;
  kept.push_back(longest);
  if (testsupport::HaveFfmpeg()) kept.push_back(longestVideo);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(work), kept);  // nor the run's own lock file
  fs::remove_all(work);
}

// A run started in another PID namespace (a container sharing the folder) spares the files of a
// live run there, which then ends as it would alone.
TEST(Stale, ARunInAnotherPidNamespaceSparesALiveRun) {
  const std::string unshare = testsupport::Shell("command -v unshare");
  if (unshare.empty() || std::system((unshare.substr(0, unshare.size() - 1) + " -pf --mount-proc true").c_str()) != 0)
    GTEST_SKIP() << "unshare -pf --mount-proc cannot run here (needs root)";
  const fs::path work = TempDir("stale_namespace"), out = work / "out", other = work / "other";
  fs::create_directories(out);
  fs::create_directories(other);
  Launch how;
  std::optional<Launched> second;
  how.meanwhile = [&](pid_t) {
    if (!Writing(out)) return false;
    Launch inside;
    inside.program = unshare.substr(0, unshare.size() - 1);
    second = LaunchProgram({"-pf", "--mount-proc", DemoExe(), "--headless", "--data", DataDir(), "--keys", "5",
                            "--start", "closing", "--frame-log", (out / "b.tsv").string()}, other, inside);
    return true;
  };
  const Launched first = LaunchProgram(
      {"--headless", "--data", DataDir(), "--keys", "5", "--frame-log", (out / "a.tsv").string(), "--wav",
       (out / "a.wav").string()}, work, how);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->code, 0) << second->err;
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.tsv", "a.wav", "b.tsv"}));
  fs::remove_all(work);
}

// The program's children ffmpeg, by their process ids (found in /proc).
std::vector<pid_t> FfmpegChildren(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string stat = ReadFile(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(ffmpeg)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(pid_t(std::stol(e.path().filename().string())));
  }
  return children;
}

// Whether the process has ended (gone, or a zombie not yet reaped).
bool Ended(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// The encoders end with the program even when it is killed by SIGKILL (here while an encoder,
// stopped, would otherwise live on for good), and the next run into the folder sweeps their
// files and the program's.
TEST(Stale, EncodersEndWithAKilledProgram) {
  if (!testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path work = TempDir("stale_encoders"), out = work / "out";
  fs::create_directories(out);
  std::vector<pid_t> encoders;
  Launch how;
  how.meanwhile = [&](pid_t pid) {
    encoders = FfmpegChildren(pid);
    if (encoders.empty()) return false;
    for (const pid_t e : encoders) kill(e, SIGSTOP);  // busy as long as the test likes
    kill(pid, SIGKILL);
    return true;
  };
  how.timeoutSeconds = 120;
  const Launched r = LaunchProgram({"--headless", "--data", DataDir(), "--keys", "5", "--start", "closing",
                                    "--archive", (out / "x.mkv").string()}, work, how);
  EXPECT_EQ(r.killedBy, SIGKILL) << r.err;
  ASSERT_FALSE(encoders.empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const pid_t e : encoders) {
    while (!Ended(e) && std::chrono::steady_clock::now() < deadline) usleep(10000);
    EXPECT_TRUE(Ended(e)) << "the encoder " << e << " lives on";
  }
  const Launched next = LaunchProgram(ShortRun({"--frame-log", (out / "log.tsv").string()}), work);
  EXPECT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(Names(out), std::vector<std::string>{"log.tsv"});
  for (const pid_t e : encoders) kill(e, SIGKILL);  // those that lived on
  fs::remove_all(work);
}

class Signalled : public ::testing::TestWithParam<int> {};

// A signal from outside in the middle of the run, standard input not a terminal: exit code
// 128 + the signal, one line, every old file unchanged, no temporary left.
TEST_P(Signalled, EndsWithoutCommittingAnything) {
  const int signal = GetParam();
  const fs::path work = TempDir("signal_" + std::to_string(signal));
  const OutputDir out(work / "out");
  std::vector<std::string> args = {"--headless", "--data", DataDir(), "--keys", "5"};
  for (const auto& a : out.Args()) args.push_back(a);
  Launch how;
  std::optional<std::chrono::steady_clock::time_point> since;
  how.meanwhile = [&](pid_t pid) {
    if (!since && Writing(out.dir)) since = std::chrono::steady_clock::now();
    if (!since || std::chrono::steady_clock::now() < *since + std::chrono::milliseconds(500)) return false;
    kill(pid, signal);
    return true;
  };
  how.timeoutSeconds = 120;
  const Launched r = LaunchProgram(args, work, how);
  EXPECT_EQ(r.killedBy, 0) << "the signal was not caught";
  EXPECT_EQ(r.code, 128 + signal) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("q71: interrupted by SIG"), std::string::npos) << r.err;
  out.ExpectUnchanged();
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Signals, Signalled, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// A signal while a headless recording is being finished (its pieces still encoding) ends the
// program at once: the encoders are stopped, 128 + the signal, one line, the old file as it was,
// no temporary. The pieces' encoders here never end by themselves.
TEST(Signalled, WhileTheRecordingIsFinished) {
  if (!testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path work = TempDir("signal_finishing");
  const std::string ffmpeg = testsupport::Shell("command -v ffmpeg");
  fs::create_directories(work / "bin");
  WriteFile(work / "bin" / "ffmpeg", "#!/bin/sh\ncase \"$*\" in *video_track_timescale*)\n"
                                     "  echo $$ >> '" + (work / "pids").string() + "'; cat > /dev/null; exec sleep 600;;\nesac\n"
                                     "exec '" + ffmpeg.substr(0, ffmpeg.size() - 1) + "' \"$@\"\n");
  fs::permissions(work / "bin" / "ffmpeg", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", ((work / "bin").string() + ":" + path).c_str(), 1);
  for (const int signal : {SIGTERM, SIGINT, SIGQUIT}) {
    const fs::path out = work / "out";
    fs::create_directories(out);
    WriteFile(out / "old.mp4", Old);
    fs::remove(work / "stderr.txt");
    Launch how;
    std::optional<std::chrono::steady_clock::time_point> sent;
    how.meanwhile = [&](pid_t pid) {
      if (ReadFile(work / "stderr.txt").find("q71: finishing ") == std::string::npos) return false;
      kill(pid, signal);
      sent = std::chrono::steady_clock::now();
      return true;
    };
    how.timeoutSeconds = 120;  // a bound on failure: without the stop the run never ends
    const Launched r = LaunchProgram({"--headless", "--data", DataDir(), "--keys", "5", "--key-at", "1", "--progress",
                                      "--record", (out / "old.mp4").string()}, work, how);
    ASSERT_TRUE(sent) << r.err;
    EXPECT_EQ(r.code, 128 + signal) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - *sent, std::chrono::seconds(20)) << "not stopped at once";
    const std::string err = r.err.substr(r.err.rfind("q71: finishing "));
    EXPECT_EQ(err.substr(err.find('\n') + 1),
              "q71: interrupted by " + std::string("SIG") + sigabbrev_np(signal) + "; not completed: " +
                  (out / "old.mp4").string() + "\n");
    EXPECT_TRUE(ReadFile(out / "old.mp4") == Old);
    EXPECT_EQ(Names(out), std::vector<std::string>{"old.mp4"});
    std::istringstream pids(ReadFile(work / "pids"));
    for (pid_t p; pids >> p;) EXPECT_NE(kill(p, 0), 0) << "an encoder " << p << " still runs";
    fs::remove_all(out);
    fs::remove(work / "pids");
  }
  setenv("PATH", path.c_str(), 1);
  fs::remove_all(work);
}

// A FIFO is written straight through and stays a FIFO: its reader gets the frame log and the WAV
// of a run into regular files, the WAV's sizes marked unknown.
TEST(Streams, AFifoGetsWhatAFileGets) {
  const fs::path work = TempDir("fifo");
  const fs::path log = work / "log.fifo", wav = work / "wav.fifo";
  ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(wav.c_str(), 0644), 0);
  // Readers that take everything until the run is over, and cannot hang if it never writes.
  std::atomic<bool> over{false};
  std::string gotLog, gotWav;
  auto reader = [&over](const fs::path& fifo, std::string& got) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    return std::thread([fd, &over, &got] {
      char buf[65536];
      for (bool last = false; fd >= 0;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
          got.append(buf, size_t(n));
        } else if (last) {
          break;
        } else {
          last = over.load();
          usleep(2000);
        }
      }
      if (fd >= 0) close(fd);
    });
  };
  std::thread a = reader(log, gotLog), b = reader(wav, gotWav);
  const Launched r = LaunchProgram(ShortRun({"--frame-log", log.string(), "--wav", wav.string()}), work);
  over = true;
  a.join();
  b.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(IsFifo(log));
  EXPECT_TRUE(IsFifo(wav));

  const Launched files = LaunchProgram(
      ShortRun({"--frame-log", (work / "log.tsv").string(), "--wav", (work / "q71.wav").string()}), work);
  ASSERT_EQ(files.code, 0) << files.err;
  EXPECT_EQ(gotLog, ReadFile(work / "log.tsv"));
  const std::string fileWav = ReadFile(work / "q71.wav");
  ASSERT_EQ(gotWav.size(), fileWav.size());
  ASSERT_GT(gotWav.size(), 44u);
  EXPECT_EQ(gotWav.substr(4, 4), std::string(4, '\xFF'));   // RIFF size unknown
  EXPECT_EQ(gotWav.substr(40, 4), std::string(4, '\xFF'));  // data size unknown
  EXPECT_EQ(gotWav.substr(8, 32), fileWav.substr(8, 32));   // the same format
  EXPECT_TRUE(gotWav.compare(44, std::string::npos, fileWav, 44, std::string::npos) == 0);
  fs::remove_all(work);
}

// An output that names a descriptor (/dev/stdout, /dev/fd/N, a link to one) is written into it as
// a stream, as a shell's redirection set it up: into a pipe, and appended to the file behind >>
// (never replacing it). The console text then goes to standard error.
TEST(Streams, DescriptorsAreWrittenAsStreams) {
  const fs::path work = TempDir("descriptors");
  std::string demo = DemoExe();
  for (const std::string& a : ShortRun({})) demo += " '" + a + "'";
  auto sh = [&](const std::string& script) {
    const std::string cmd = "cd '" + work.string() + "' && { " + script + "; } < /dev/null 2> err.txt";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(sh(demo + " --frame-log log.tsv --wav q71.wav > /dev/null"), 0);
  const std::string log = ReadFile(work / "log.tsv"), wav = ReadFile(work / "q71.wav");
  ASSERT_GT(wav.size(), 44u);
  WriteFile(work / "f", "keep\n");
  fs::create_symlink("/dev/fd/3", work / "out.mkv");
  const bool video = testsupport::HaveFfmpeg();
  const struct {
    const char* name;
    std::string script;  // writes the exit code into rc
    const char* file;    // what the stream became
  } cases[] = {
      {"stdout into a pipe", "{ " + demo + " --frame-log /dev/stdout; echo $? > rc; } | cat > piped.tsv", "piped.tsv"},
      {"fd 3 into a pipe", "{ " + demo + " --wav /dev/fd/3 3>&1 > /dev/null; echo $? > rc; } | cat > piped.wav", "piped.wav"},
      {"stdout appended", demo + " --frame-log /dev/stdout >> f; echo $? > rc", "f"},
      {"a link to fd 3", "{ " + demo + " --record out.mkv 3>&1 > /dev/null; echo $? > rc; } | cat > piped.mkv", "piped.mkv"},
  };
  for (const auto& c : cases) {
    if (std::string(c.file) == "piped.mkv" && !video) continue;
    sh(c.script);
    EXPECT_EQ(ReadFile(work / "rc"), "0\n") << c.name << ": " << ReadFile(work / "err.txt");
    const std::string got = ReadFile(work / c.file), file = c.file;
    if (file == "piped.tsv") {
      EXPECT_TRUE(got == log) << c.name;
    } else if (file == "f") {
      EXPECT_TRUE(got == "keep\n" + log) << c.name;
    } else if (file == "piped.wav") {
      ASSERT_EQ(got.size(), wav.size()) << c.name;
      EXPECT_EQ(got.substr(4, 4), std::string(4, '\xFF'));  // sizes unknown, as for a FIFO
      EXPECT_TRUE(got.compare(44, std::string::npos, wav, 44, std::string::npos) == 0) << c.name;
    } else {
      EXPECT_EQ(testsupport::Shell("ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets "
                                   "-of default=nw=1:nk=1 '" + (work / c.file).string() + "'"),
                std::to_string(ReadLog(work / "log.tsv").size()) + "\n")
          << c.name;
    }
    if (file == "piped.tsv" || file == "f") {  // standard output is the log's: the console text went aside
      EXPECT_NE(ReadFile(work / "err.txt").find("...we live, we die, we multiply..."), std::string::npos) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_symlink(work / "out.mkv"));
  fs::remove_all(work);
}

// A symbolic link is followed (its target is replaced), a device is written straight through,
// and an MP4 into a FIFO is refused before the run.
TEST(Streams, LinksAndDevices) {
  const fs::path work = TempDir("links");
  WriteFile(work / "real.tsv", Old);
  fs::create_symlink("real.tsv", work / "link.tsv");
  const Launched r = LaunchProgram(ShortRun({"--frame-log", (work / "link.tsv").string(), "--wav", "/dev/null"}), work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(work / "link.tsv"));
  EXPECT_EQ(ReadFile(work / "real.tsv").rfind("frame\ttime\tscene", 0), 0u);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(Names(work), (std::vector<std::string>{"link.tsv", "real.tsv", "stderr.txt", "stdout.txt"}));

  ASSERT_EQ(mkfifo((work / "q71.mp4").c_str(), 0644), 0);
  const Launched mp4 = LaunchProgram(ShortRun({"--record", (work / "q71.mp4").string()}), work);
  EXPECT_EQ(mp4.code, 2);
  EXPECT_EQ(mp4.err, "q71: cannot record " + (work / "q71.mp4").string() +
                         ": not a regular file (an MP4 needs a seekable file; a .mkv can be streamed)\n");
  EXPECT_TRUE(IsFifo(work / "q71.mp4"));
  fs::remove_all(work);
}

// Standard input closed or unreadable at the card menu is the end of the keys, within seconds.
TEST(Input, ClosedOrUnreadableStdinEndsTheKeys) {
  const fs::path work = TempDir("stdin");
  for (const char* input : {"", "/"}) {  // closed; a directory
    Launch how;
    how.input = input;
    how.timeoutSeconds = 20;
    const Launched r = LaunchProgram({"--headless", "--data", DataDir()}, work, how);
    EXPECT_EQ(r.code, 1) << "stdin '" << input << "' " << r.err;
    const std::string end = "No key to read: the keyboard input has ended.\n";
    EXPECT_TRUE(r.out.size() > end.size() && r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
        << r.out;
  }
  fs::remove_all(work);
}

// A key promised at a clock time (--key-at) answers the menu on the fixed clock while standard
// input stays open and silent: the clock runs while the menu waits, as when the input has ended.
TEST(Input, APromisedKeyComesWhileStdinStaysOpen) {
  const fs::path work = TempDir("key_at_open_stdin");
  const fs::path fifo = work / "keys.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int writer = open(fifo.c_str(), O_RDWR);  // held open, never written
  ASSERT_GE(writer, 0);
  Launch how;
  how.input = fifo.string();
  how.timeoutSeconds = 120;  // a bound on failure: without the clock the menu waits for ever
  const Launched r = LaunchProgram({"--headless", "--data", DataDir(), "--key-at", "0.5:5", "--frame-log",
                                    (work / "open.tsv").string()}, work, how);
  close(writer);
  EXPECT_EQ(r.code, 0) << r.err;
  const Launched ended = LaunchProgram({"--headless", "--data", DataDir(), "--key-at", "0.5:5", "--frame-log",
                                        (work / "ended.tsv").string()}, work);
  ASSERT_EQ(ended.code, 0) << ended.err;
  EXPECT_TRUE(ReadFile(work / "open.tsv") == ReadFile(work / "ended.tsv"));
  EXPECT_GT(ReadFile(work / "open.tsv").size(), 100000u);
  fs::remove_all(work);
}

// Two data files whose names differ only in case: the same one is read on every machine (byte
// order, capitals first, when neither is the exact name), and one line says so.
TEST(Input, CaseTwinsAreResolvedOneWay) {
  const fs::path work = TempDir("case_twins");
  const fs::path data = CopyData(work, "dj2.gdm");
  fs::copy_file(fs::path(DataDir()) / "dj2.gdm", data / "DJ2.GDM");
  WriteFile(data / "Dj2.gdm", std::string(300, 'x'));  // not a module
  const Launched r = LaunchProgram({"--headless", "--data", data.string(), "--keys", "5", "--key-at", "0"}, work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("Bad file format"), std::string::npos) << "read the twin that is no module";
  EXPECT_EQ(r.err, "q71: " + data.string() + " has several files named dj2.gdm (DJ2.GDM, Dj2.gdm): reading DJ2.GDM\n");
  fs::remove_all(work);
}

// A module larger than the kit can hold is refused before it is read: a 3 GB sparse file ends
// with the kit's message, exit code 0, in little memory.
TEST(Input, AHugeModuleIsNotRead) {
  const fs::path work = TempDir("huge_module");
  const fs::path data = CopyData(work);
  fs::resize_file(data / "dj2.gdm", 3ull << 30);
  const Launched r = LaunchProgram({"--headless", "--data", data.string(), "--keys", "5"}, work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nInsufficient memory to load module\n"), std::string::npos) << r.out;
  EXPECT_LT(r.maxRssKb, 400 * 1024);
  fs::remove_all(work);
}

// Messages of the program's own: what is wrong, in one line; a failed write to standard output
// is one of them.
TEST(Messages, SayWhatIsWrong) {
  const fs::path work = TempDir("messages");
  WriteFile(work / "file", "x");
  const struct {
    std::vector<std::string> args;
    std::string output;  // standard output
    std::string err;
  } cases[] = {
      {{"--data", (work / "file").string()}, "", "q71: the data directory " + (work / "file").string() + " is not a directory\n"},
      {{"--data", (work / "none").string()}, "", "q71: the data directory " + (work / "none").string() + " does not exist\n"},
      {{"--help"}, "/dev/full", "q71: cannot write to standard output: No space left on device\n"},
      {ShortRun({}), "/dev/full", "q71: cannot write to standard output: No space left on device\n"},
      {ShortRun({"--frames", (work / "file" / "frames").string()}), "",
       "q71: cannot create the frames directory " + (work / "file" / "frames").string() + ": Not a directory\n"},
  };
  for (const auto& c : cases) {
    Launch how;
    how.output = c.output;
    const Launched r = LaunchProgram(c.args, work, how);
    EXPECT_EQ(r.code, 2) << c.args.front();
    EXPECT_EQ(r.err, c.err);
  }
  fs::remove_all(work);
}

}  // namespace
