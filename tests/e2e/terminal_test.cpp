// On a real terminal the demo reads keys raw and without echo; however it ends, the terminal is
// left as it was found.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

struct TerminalRun {
  int code = -1;
  std::string output;
  termios after{};
};

// Runs the demo with a pseudo-terminal as its standard input and output; `keys` are typed once
// the sound-card menu shows, `interrupt` (Ctrl+C, Ctrl+\\; 0: none) is typed once the graphics start.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& keys,
                          char interrupt) {
  int master = -1, slave = -1;
  TerminalRun run;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);  // the terminal's Ctrl+C reaches the demo
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    std::vector<std::string> all = {DemoExe()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  bool typed = false, interrupted = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      run.output.append(buf, size_t(n));
    }
    if (!typed && run.output.find("Pro Audio Spectrum") != std::string::npos) {
      typed = write(master, keys.data(), keys.size()) == ssize_t(keys.size());
    }
    int status = 0;
    if (interrupt && typed && !interrupted && run.output.size() > 0) {
      usleep(300000);
      interrupted = write(master, &interrupt, 1) == 1;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What the demo wrote last may still wait in the terminal: read it all.
      for (pollfd q{master, POLLIN, 0}; poll(&q, 1, 100) > 0;) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        run.output.append(buf, size_t(n));
      }
      break;
    }
  }
  tcgetattr(slave, &run.after);
  close(master);
  close(slave);
  return run;
}

bool Cooked(const termios& t) { return (t.c_lflag & ECHO) && (t.c_lflag & ICANON); }

TEST(Terminal, RestoredAfterAFatalError) {
  const fs::path work = TempDir("tty_fatal");
  const fs::path data = CopyData(work, "kuler.cof");
  const TerminalRun r = RunOnTerminal({"--headless", "--data", data.string()}, "5", 0);
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("File not found kuler.cof"), std::string::npos) << r.output;
  const size_t menuEnd = r.output.find("Pro Audio Spectrum");
  ASSERT_NE(menuEnd, std::string::npos);
  EXPECT_EQ(r.output.find('5', menuEnd), std::string::npos) << "the key was echoed";
  EXPECT_TRUE(Cooked(r.after));
  fs::remove_all(work);
}

// Ctrl+C or Ctrl+\\ in the middle of the run: the terminal as it was, exit code 128 + the signal,
// and every output left as it was before the run (an old file unchanged, no temporary file).
TEST(Terminal, RestoredAfterCtrlCOrCtrlBackslashWithTheOutputsAsTheyWere) {
  const struct {
    char key;
    int code;
    const char* signal;
  } cases[] = {{'\x03', 130, "SIGINT"}, {'\x1c', 131, "SIGQUIT"}};
  for (const auto& c : cases) {
    const fs::path work = TempDir(std::string("tty_") + c.signal);
    const OutputDir out(work / "out");
    std::vector<std::string> args = {"--headless", "--data", DataDir()};
    for (const auto& a : out.Args()) args.push_back(a);
    const TerminalRun r = RunOnTerminal(args, "5", c.key);
    EXPECT_EQ(r.code, c.code) << c.signal << ": " << r.output;
    EXPECT_TRUE(Cooked(r.after)) << c.signal;
    EXPECT_NE(r.output.find(std::string("q71: interrupted by ") + c.signal + "; not completed: "), std::string::npos)
        << r.output;
    out.ExpectUnchanged();
    fs::remove_all(work);
  }
}

}  // namespace
