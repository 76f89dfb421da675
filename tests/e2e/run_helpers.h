// Running the real program from tests: arguments, exit code, what it wrote.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/shell.h"

namespace e2e {

namespace fs = std::filesystem;

inline std::string DemoExe() { return std::string(DEMO_BINARY_DIR) + "/runner/demo"; }
inline std::string DataDir() { return std::string(DEMO_BINARY_DIR) + "/data"; }

inline fs::path TempDir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("q71_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A copy of the generated data files in work/data, without the file named `without` (if any).
inline fs::path CopyData(const fs::path& work, const std::string& without = "") {
  const fs::path data = work / "data";
  fs::create_directories(data);
  for (const auto& e : fs::directory_iterator(DataDir()))
    if (e.is_regular_file() && e.path().filename() != without) fs::copy_file(e.path(), data / e.path().filename());
  return data;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Result {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the demo (or the program `exe`) with the arguments (no shell quoting needed: none may
// hold a space), standard input from /dev/null unless `input` names a file.
inline Result RunProgram(const std::vector<std::string>& args, const fs::path& work,
                  const std::string& input = "/dev/null", const std::string& exe = DemoExe()) {
  std::string cmd = exe;
  for (const auto& a : args) cmd += " '" + a + "'";
  const fs::path out = work / "stdout.txt", err = work / "stderr.txt";
  cmd += " < '" + input + "' > '" + out.string() + "' 2> '" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// How to start the program with Launch.
struct Launch {
  std::string input = "/dev/null";  // standard input; empty: closed
  std::string output;               // standard output; empty: work/stdout.txt
  uint64_t fileSizeLimit = 0;       // RLIMIT_FSIZE in bytes, 0 = none
  // Called every 10 ms while the program runs, until it returns true (to send it a signal).
  std::function<bool(pid_t)> meanwhile;
  double timeoutSeconds = 300;      // then it is killed: code -1
  uid_t user = 0;                   // run as this user, in the group `group` alone, when not 0
  gid_t group = 0;
  std::string program;              // the program run; empty: DemoExe()
  int cpus = 0;                     // on this many of the test's CPUs when not 0
};

struct Launched {
  int code = -1;      // exit code; 128 + the signal that killed it; -1 when it did not end in time
  int killedBy = 0;   // the signal that killed it (0: it exited by itself)
  long maxRssKb = 0;
  std::string out, err;
};

// Runs the demo without a shell, as Launch says.
inline Launched LaunchProgram(const std::vector<std::string>& args, const fs::path& work,
                              const Launch& how = {}) {
  const std::string out = how.output.empty() ? (work / "stdout.txt").string() : how.output;
  const std::string err = (work / "stderr.txt").string();
  std::vector<std::string> all = {how.program.empty() ? DemoExe() : how.program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    close(o);
    close(e);
    close(0);  // then the input, or none
    if (!how.input.empty() && open(how.input.c_str(), O_RDONLY) != 0) _exit(126);
    if (how.fileSizeLimit) {
      const rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (how.user != 0 && (setgroups(0, nullptr) != 0 || setgid(how.group) != 0 || setuid(how.user) != 0)) _exit(126);
    if (how.cpus > 0) {
      cpu_set_t mine, some;
      CPU_ZERO(&some);
      if (sched_getaffinity(0, sizeof mine, &mine) != 0) _exit(126);
      for (int c = 0, n = 0; c < CPU_SETSIZE && n < how.cpus; ++c)
        if (CPU_ISSET(c, &mine)) CPU_SET(c, &some), ++n;
      if (sched_setaffinity(0, sizeof some, &some) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  Launched r;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(int64_t(how.timeoutSeconds * 1000));
  bool acted = !how.meanwhile;
  int status = 0;
  rusage usage{};
  for (;;) {
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    if (!acted) acted = how.meanwhile(pid);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      status = -1;
      break;
    }
    usleep(10000);
  }
  if (status != -1) r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (status != -1 && WIFSIGNALED(status)) r.killedBy = WTERMSIG(status);
  r.maxRssKb = usage.ru_maxrss;
  if (how.output.empty()) r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// An ordinary user (nobody) to run the program as, from a test run by root. That user cannot
// reach a checkout in a private folder (a home or a mktemp -d of mode 0700), so the program and
// the data files are copied into a fresh folder of their own in the temporary directory, laid
// out as in the build (runner/demo, data/); the program needs no library of the build's. Every
// other folder the run is given must be made reachable with Share. `whyNot` says why no such
// run can be had here (not root, no user nobody, a temporary directory others cannot enter).
class OtherUser {
 public:
  OtherUser() {
    const passwd* pw = getpwnam("nobody");
    if (getuid() != 0) whyNot = "not run as root: cannot start the program as another user";
    else if (!pw) whyNot = "no user nobody on this machine";
    if (!whyNot.empty()) return;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    root_ = fs::temp_directory_path() / ("q71_nobody_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "runner");
    fs::copy_file(DemoExe(), root_ / "runner" / "demo");
    CopyData(root_);
    whyNot = Share(root_);
  }
  ~OtherUser() {
    if (!root_.empty()) fs::remove_all(root_);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  // `dir` and all in it made readable for every user (folders entered too); empty, or why the
  // user still cannot reach it (a folder above it that others may not enter).
  static std::string Share(const fs::path& dir) {
    constexpr auto some = fs::perms::others_read;
    constexpr auto enter = fs::perms::others_exec;
    fs::permissions(dir, some | enter, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(dir))
      fs::permissions(e.path(), e.is_directory() ? some | enter : some, fs::perm_options::add);
    if (fs::is_regular_file(dir / "runner" / "demo")) fs::permissions(dir / "runner" / "demo", enter, fs::perm_options::add);
    for (fs::path up = fs::absolute(dir).parent_path();; up = up.parent_path()) {
      struct stat st {};
      if (stat(up.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return up.string() + " may not be entered by other users";
      if (up == up.root_path()) return "";
    }
  }
  bool Usable() const { return whyNot.empty(); }
  std::string Program() const { return (root_ / "runner" / "demo").string(); }
  std::string Data() const { return (root_ / "data").string(); }
  // Launch's settings for a run as this user.
  void RunAs(Launch& how) const {
    how.user = uid;
    how.group = gid;
    how.program = Program();
  }

  uid_t uid = 0;
  gid_t gid = 0;
  std::string whyNot;

 private:
  fs::path root_;
};

// The names in a directory, sorted.
inline std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline const std::string Old(48 * 1024, 'O');  // what an output held before the run

inline void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct OutputCase {
  const char* name;
  const char* option;
  const char* file;  // the output, in the output directory
  const char* old;   // an old file of the output's, relative to the output directory
  bool video;
};

inline void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

inline const OutputCase Outputs[] = {
    {"wav", "--wav", "q71.wav", "q71.wav", false},
    {"frame_log", "--frame-log", "log.tsv", "log.tsv", false},
    {"frames", "--frames", "frames", "frames/frame000001.png", false},
    {"record", "--record", "q71.mkv", "q71.mkv", true},
};

// Every output at once, in a directory that holds an old file of each.
struct OutputDir {
  explicit OutputDir(const fs::path& where) : dir(where) {
    fs::create_directories(dir / "frames");
    for (const OutputCase& c : Outputs)
      if (!c.video || video) WriteFile(dir / c.old, Old);
  }
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    for (const OutputCase& c : Outputs)
      if (!c.video || video) args.insert(args.end(), {c.option, (dir / c.file).string()});
    return args;
  }
  // Only the old files, as they were.
  void ExpectUnchanged() const {
    std::vector<std::string> want = {"frames"};
    for (const OutputCase& c : Outputs) {
      if (c.video && !video) continue;
      EXPECT_EQ(ReadFile(dir / c.old), Old) << c.old;
      if (std::string(c.file) != "frames") want.push_back(c.file);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(dir), want);
    EXPECT_EQ(Names(dir / "frames"), std::vector<std::string>{"frame000001.png"});
  }
  fs::path dir;
  bool video = testsupport::HaveFfmpeg();
};

struct LogLine {
  long frame;
  double time;
  std::string scene;
  int order, row;
  long ticks;
  std::string screenCrc, dacCrc;
};

inline std::vector<LogLine> ReadLog(const fs::path& p) {
  std::vector<LogLine> lines;
  std::ifstream f(p);
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream s(line);
    LogLine l;
    s >> l.frame >> l.time >> l.scene >> l.order >> l.row >> l.ticks >> l.screenCrc >> l.dacCrc;
    lines.push_back(l);
  }
  return lines;
}

}  // namespace e2e
