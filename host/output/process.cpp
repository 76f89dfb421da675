// Child processes and descriptors for the outputs, on POSIX (and Linux's parent-death signal):
// fork and exec, waitpid, pipes and the full write and read loops.
#include "host/output/process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/quit.h"

extern char** environ;

namespace host::process {

static_assert(std::is_same_v<Pid, pid_t>);

bool Retry() { return errno == EINTR && !platform::QuitSignal(); }

Pid Spawn(const std::string& program, const std::vector<std::string>& args, int inFd, int errFd,
          int outFd) {
  std::vector<char*> argv;  // all made before the fork: the child only calls the system
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int report[2];  // the child's errno when it cannot run the program; closed by the exec
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {  // the child: async-signal-safe calls only (the parent has other threads)
    // It ends with the program, even killed by SIGKILL: the kernel kills it when the parent
    // thread ends (every thread that starts one waits for it), and a parent already gone
    // before this line is seen as a new parent.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    const int fds[3] = {inFd, outFd, errFd};
    bool ready = true;
    for (int n = 0; n < 3 && ready; ++n) {
      const int fd = fds[n] >= 0 ? fds[n] : open("/dev/null", n == 0 ? O_RDONLY : O_WRONLY);
      // dup2 leaves its copy open in the program; a descriptor already in place is kept open too
      ready = fd >= 0 && (fd == n ? fcntl(n, F_SETFD, 0) == 0 : dup2(fd, n) == n);
      if (fds[n] < 0 && fd > 2) close(fd);
    }
    if (ready) execve(program.c_str(), argv.data(), environ);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t r = 0;
  while ((r = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (r == 0) return pid;  // the exec closed the pipe
  waitpid(pid, nullptr, 0);
  return -1;
}

int WaitStatus(Pid pid) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> termed;
  bool killed = false;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (platform::QuitSignal() && !killed) {
      if (!termed) {
        kill(pid, SIGTERM);
        termed = Clock::now();
      } else if (Clock::now() > *termed + std::chrono::seconds(2)) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    usleep(5000);
  }
}

void WaitEnded(Pid pid) {
  siginfo_t info{};
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

bool Succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

bool Wait(Pid pid) { return Succeeded(WaitStatus(pid)); }

std::string HowItEnded(int status) {
  if (status >= 0 && WIFEXITED(status))
    return "stopped with exit code " + std::to_string(WEXITSTATUS(status));
  if (status >= 0 && WIFSIGNALED(status))
    return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "stopped with an error";
}

void Terminate(Pid pid) { kill(pid, SIGTERM); }

void Kill(Pid pid) { kill(pid, SIGKILL); }

bool Pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

int WriteAll(int fd, const void* data, size_t n, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = offset < 0 ? write(fd, p, n) : pwrite(fd, p, n, off_t(offset));
    if (w < 0 && Retry()) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    p += w;
    n -= size_t(w);
    if (offset >= 0) offset += w;
  }
  return 0;
}

ptrdiff_t ReadSome(int fd, void* data, size_t n) {
  for (;;) {
    const ssize_t r = read(fd, data, n);
    if (r >= 0 || !Retry()) return r;
  }
}

std::string ProgramFile() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int CreateForWriting(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int OpenForOverwriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); }

int Truncate(int fd, int64_t size) { return ftruncate(fd, off_t(size)) == 0 ? 0 : errno; }

bool HasFifos() { return true; }

int MakeFifo(const std::string& path) {
  unlink(path.c_str());
  return mkfifo(path.c_str(), 0600) == 0 ? 0 : errno;
}

int OpenFifoForWriting(const std::string& path, Pid reader) {
  for (;;) {
    // Without a reader a non-blocking open fails at once (ENXIO), so a reader that ended cannot
    // hold the open up.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef F_SETPIPE_SZ
      // Linux: a buffer of a megabyte (the most an ordinary user may ask for) in place of 64 KB,
      // so that a file copied through it wakes the reader a sixteenth as often.
      fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
      return fd;
    }
    if (errno != ENXIO && !Retry()) return -1;
    siginfo_t info{};
    info.si_pid = 0;
    if (waitid(P_PID, id_t(reader), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0 ||
        platform::QuitSignal())
      return -1;
    usleep(2000);
  }
}

int Close(int& fd) {
  if (fd < 0) return 0;
  const int error = close(fd) != 0 ? errno : 0;
  fd = -1;
  return error;
}

}  // namespace host::process
