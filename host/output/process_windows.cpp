// Child processes and descriptors for the outputs, on Windows: CreateProcessW with the command
// line quoted by Windows' rules, the children in a job that ends with the program, the C
// run-time's descriptors over Windows' handles, and the full write and read loops.
#include "host/output/process.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "host/output/wide.h"
#include "platform/quit.h"

namespace host::process {
namespace {

// The started children by process id, each handle kept until the child is waited for.
std::mutex childrenMutex;
std::map<Pid, HANDLE> children;

HANDLE ChildHandle(Pid pid) {
  std::lock_guard<std::mutex> lock(childrenMutex);
  const auto it = children.find(pid);
  return it == children.end() ? nullptr : it->second;
}

// Every child is in this job: closing its last handle, as Windows does when the program ends
// however it ends, ends them too.
HANDLE TheJob() {
  static const HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (!j) return j;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return j;
  }();
  return job;
}

// One argument as the C run-time's parser reads it back: quoted when it holds a space, a tab or
// a quote (or is empty), a quote escaped by a backslash, and the backslashes before a quote or
// the closing quote doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// An inheritable duplicate of the handle behind descriptor `fd`, or of the null device for -1.
HANDLE Inheritable(int fd, bool forWriting) {
  HANDLE source = INVALID_HANDLE_VALUE;
  if (fd >= 0) {
    source = HANDLE(_get_osfhandle(fd));
  } else {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  }
  if (source == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return INVALID_HANDLE_VALUE;
  return copy;
}

}  // namespace

bool Retry() { return errno == EINTR && !platform::QuitSignal(); }

Pid Spawn(const std::string& program, const std::vector<std::string>& args, int inFd, int errFd,
          int outFd) {
  std::wstring line;
  AppendQuoted(line, wide::Wide(program));
  for (const auto& a : args) {
    line += L' ';
    AppendQuoted(line, wide::Wide(a));
  }
  HANDLE streams[3] = {Inheritable(inFd, false), Inheritable(outFd, true), Inheritable(errFd, true)};
  auto closeAll = [&streams] {
    for (HANDLE h : streams)
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  for (HANDLE h : streams)
    if (h == INVALID_HANDLE_VALUE) {
      closeAll();
      return -1;
    }
  // Only the three handles are inherited: no other descriptor of the program leaks into it.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attrBytes(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBytes.data());
  HANDLE list[3] = {streams[0], streams[1], streams[2]};
  const bool listed = InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
                      UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                                sizeof list, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = streams[0];
  si.StartupInfo.hStdOutput = streams[1];
  si.StartupInfo.hStdError = streams[2];
  si.lpAttributeList = listed ? attrs : nullptr;
  PROCESS_INFORMATION pi{};
  const std::wstring exe = wide::Wide(program);
  const BOOL started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | CREATE_NO_WINDOW |
                                          (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                      nullptr, nullptr, &si.StartupInfo, &pi);
  if (listed) DeleteProcThreadAttributeList(attrs);
  closeAll();
  if (!started) return -1;
  if (HANDLE job = TheJob()) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  const Pid pid = Pid(pi.dwProcessId);
  std::lock_guard<std::mutex> lock(childrenMutex);
  children[pid] = pi.hProcess;
  return pid;
}

int WaitStatus(Pid pid) {
  const HANDLE h = ChildHandle(pid);
  if (!h) return -1;
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> asked;
  for (;;) {
    if (WaitForSingleObject(h, 5) == WAIT_OBJECT_0) break;
    // A request to end stops the child: at once, as Windows has no gentler way to ask a
    // program without a window; a second later again, should the first have failed.
    if (platform::QuitSignal() && (!asked || Clock::now() > *asked + std::chrono::seconds(1))) {
      TerminateProcess(h, 1);
      asked = Clock::now();
    }
  }
  DWORD code = 0;
  const bool known = GetExitCodeProcess(h, &code);
  CloseHandle(h);
  {
    std::lock_guard<std::mutex> lock(childrenMutex);
    children.erase(pid);
  }
  return known ? int(code & 0x7FFFFFFF) : -1;
}

void WaitEnded(Pid pid) {
  if (const HANDLE h = ChildHandle(pid)) WaitForSingleObject(h, INFINITE);
}

bool Succeeded(int status) { return status == 0; }

bool Wait(Pid pid) { return Succeeded(WaitStatus(pid)); }

std::string HowItEnded(int status) {
  if (status >= 0) return "stopped with exit code " + std::to_string(status);
  return "stopped with an error";
}

void Terminate(Pid pid) {
  if (const HANDLE h = ChildHandle(pid)) TerminateProcess(h, 1);
}

void Kill(Pid pid) { Terminate(pid); }  // Terminate already ends a child at once here

bool Pipe(int fds[2]) { return _pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) == 0; }

void IgnoreBrokenPipes() {}  // a write into a pipe without a reader fails on Windows

int WriteAll(int fd, const void* data, size_t n, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  int64_t saved = -1;
  if (offset >= 0) {  // the descriptor's offset left as it was
    saved = _telli64(fd);
    if (saved < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return errno;
  }
  int error = 0;
  while (n > 0) {
    const unsigned chunk = unsigned(n < (1u << 30) ? n : (1u << 30));
    const int w = _write(fd, p, chunk);
    if (w < 0 && Retry()) continue;
    if (w < 0) {
      error = errno == EINVAL ? EPIPE : errno;  // a pipe whose reader has gone
      break;
    }
    if (w == 0) {
      error = EIO;
      break;
    }
    p += w;
    n -= size_t(w);
  }
  if (saved >= 0) _lseeki64(fd, saved, SEEK_SET);
  return error;
}

ptrdiff_t ReadSome(int fd, void* data, size_t n) {
  for (;;) {
    const int r = _read(fd, data, unsigned(n < (1u << 30) ? n : (1u << 30)));
    if (r >= 0 || !Retry()) return r;
  }
}

std::string ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return wide::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

int OpenForReading(const std::string& path) {
  return _wopen(wide::Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int CreateForWriting(const std::string& path) {
  return _wopen(wide::Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

int OpenForOverwriting(const std::string& path) {
  return _wopen(wide::Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int Truncate(int fd, int64_t size) { return _chsize_s(fd, size); }

// No FIFOs on Windows: an archive's pieces are joined once all are encoded.
bool HasFifos() { return false; }

int MakeFifo(const std::string&) { return ENOSYS; }

int OpenFifoForWriting(const std::string&, Pid) { return -1; }

int Close(int& fd) {
  if (fd < 0) return 0;
  const int error = _close(fd) != 0 ? errno : 0;
  fd = -1;
  return error;
}

}  // namespace host::process
