// Output files that are complete or absent, on Windows: a temporary file beside the target,
// written with every write checked, flushed to the disk and moved over the target
// (MoveFileExW, replacing it, written through) only when the output is complete.
#include "host/output/output.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "host/output/process.h"
#include "host/output/wide.h"
#include "platform/files.h"

namespace host::output {

namespace {

namespace fs = std::filesystem;

constexpr int MaxLinks = 40;             // links followed in a name, as on POSIX

fs::path PathOf(const std::string& utf8) { return fs::path(wide::Wide(utf8)); }
std::string Utf8(const fs::path& p) { return wide::Narrow(p.wstring()); }

std::wstring LockPath(const std::string& dir, const std::string& owner) {
  return (PathOf(dir) / wide::Wide(".q71." + owner + ".lock")).wstring();
}

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// A run's temporary files in a directory are alive while its lock file there is open: the run
// holds DIR/.q71.PID.lock open (others may read and write it, not remove it) from its first
// temporary there to its end, and Windows closes it when the run ends however it ends. A sweep
// removes a run's files only when it opens that lock file for itself alone, that is when no
// process holds it open; the lock file then goes when the sweep closes it.

// Removes the temporary files of `owner` in `dir` (regular files only; its lock file stays).
void RemoveFilesOf(const std::string& dir, const std::string& owner) {
  std::error_code ec;
  for (fs::directory_iterator it(PathOf(dir), ec), end; !ec && it != end; it.increment(ec)) {
    bool temporary = false;
    if (OwnerOf(Utf8(it->path().filename()), &temporary) != owner || !temporary) continue;
    std::error_code kind;
    if (it->is_regular_file(kind)) DeleteFileW(it->path().wstring().c_str());
  }
}

// Removes the temporary files of `owner` in `dir`, and its lock file, if no process holds it.
void SweepOwner(const std::string& dir, const std::string& owner) {
  const HANDLE h = CreateFileW(LockPath(dir, owner).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                               nullptr, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // held, or a directory that takes no file
  RemoveFilesOf(dir, owner);
  CloseHandle(h);  // the lock file goes with it
}

// The lock files this run holds open, one per directory it writes temporary files in.
class Claims {
 public:
  ~Claims() { Release(); }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [dir, h] : held_) {
      CloseHandle(h);
      SweepOwner(dir, Pid());
    }
    held_.clear();
  }
  // Takes this run's lock in `dir` (an absolute path) unless it holds it already.
  void Claim(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.count(dir)) return;
    const std::wstring path = LockPath(dir, Pid());
    for (int attempt = 0; attempt < 100; ++attempt) {  // a sweep may hold it for a moment
      const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        held_.emplace(dir, h);
        return;
      }
      if (GetLastError() != ERROR_SHARING_VIOLATION) return;  // no file goes there
      Sleep(10);
    }
  }
  bool Holds(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.count(dir) != 0;
  }
  // The run's temporary files and lock files removed at once; no lock is taken after this.
  void Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ = true;
    for (const auto& [dir, h] : held_) {
      RemoveFilesOf(dir, Pid());
      CloseHandle(h);
      DeleteFileW(LockPath(dir, Pid()).c_str());
    }
    held_.clear();
  }
  bool Dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, HANDLE> held_;  // directory (absolute) -> the open lock file
  bool dropped_ = false;                // DropTemporaries: the program is ending
};

Claims& TheClaims() {
  static Claims claims;
  return claims;
}

std::string Absolute(const std::string& dir) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(PathOf(dir), ec);
  return ec ? dir : Utf8(p);
}

// What a target is, to tell two names of one file from two files: the volume and the file's
// index on it, or for a file not there yet its directory's and its name (in any case, as
// Windows matches names).
struct Identity {
  uint64_t volume = 0;
  uint64_t index = 0;
  std::wstring leaf;
  bool operator==(const Identity& o) const {
    return std::tie(volume, index, leaf) == std::tie(o.volume, o.index, o.leaf);
  }
};

std::optional<Identity> IdentityOfFile(const std::wstring& path) {
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!known) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber,
                  (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow, L""};
}

std::optional<Identity> IdentityOf(const std::string& target) {
  if (auto id = IdentityOfFile(wide::Wide(target))) return id;
  auto dir = IdentityOfFile(wide::Wide(DirectoryOf(target)));
  if (!dir) return std::nullopt;
  std::wstring leaf = PathOf(target).filename().wstring();
  for (wchar_t& c : leaf) c = wchar_t(std::towlower(c));
  dir->leaf = leaf;
  return dir;
}

bool IsLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

}  // namespace

std::string Target(const std::string& name) {
  fs::path p = PathOf(name);
  for (int hop = 0; hop < MaxLinks && IsLink(p); ++hop) {
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return Utf8(p);
}

// Windows has no names for descriptors (/dev/stdout): every output is a file.
int Descriptor(const std::string&) { return -1; }

int OpenDescriptor(int n) { return _dup(n); }

Kind KindOf(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(PathOf(path), ec);
  if (ec || !fs::exists(st)) return Kind::None;
  return fs::is_directory(st) ? Kind::Directory : fs::is_regular_file(st) ? Kind::Regular : Kind::Other;
}

bool IsStandardOutput(const std::string&) { return false; }

File::File(const std::string& name, std::string what)
    : name_(name), what_(std::move(what)), target_(Target(name)) {
  const Kind kind = KindOf(target_);
  if (IsLink(PathOf(target_))) Fail(ELOOP);
  if (kind == Kind::Directory) Fail(EISDIR);
  if (kind == Kind::Other) {  // a device (NUL): no temporary, no renaming
    fd_ = _wopen(wide::Wide(target_).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) Fail(errno);
    stream_ = true;
    return;
  }
  RemoveStale(DirectoryOf(target_));
  for (int n = 0;; ++n) {
    temp_ = TempStem(target_) + ".part";
    fd_ = _wopen(wide::Wide(temp_).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    if (fd_ >= 0) break;
    const int error = errno;
    if (error != EEXIST || n >= 100) {
      temp_.clear();
      Fail(error);
    }
  }
}

// Every file is flushed as it is closed: a volume is synced at once only by an administrator.
void File::Close(bool) {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    _close(fd_);
    fd_ = -1;
    throw;
  }
  int error = 0;
  if (!stream_ && !FlushFileBuffers(HANDLE(_get_osfhandle(fd_)))) error = wide::Errno(GetLastError());
  if (_close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  std::vector<uint8_t>().swap(buffer_);
  if (error) Fail(error);
}

void File::Commit(bool) {
  Close();
  if (committed_) return;
  if (!stream_) {
    if (const int error = PutInPlace(temp_, target_)) Fail(error);
  }
  committed_ = true;
}

void File::Discard() {
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
  if (!committed_ && !temp_.empty()) DeleteFileW(wide::Wide(temp_).c_str());
  temp_.clear();
}

std::string TempStem(const std::string& target) {
  static std::atomic<unsigned> next{0};
  if (TheClaims().Dropped()) throw std::runtime_error("the program is ending: no new file for " + target);
  TheClaims().Claim(Absolute(DirectoryOf(target)));
  std::string name = ".q71.";
  name += Pid();
  name += '.';
  name += std::to_string(next++);
  return Utf8(PathOf(target).parent_path() / wide::Wide(name));
}

void ReleaseLocks() { TheClaims().Release(); }

void DropTemporaries() { TheClaims().Drop(); }

void RemoveStale(const std::string& dir) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  const std::string where = Absolute(dir);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(where).second) return;
  }
  std::set<std::string> owners;
  std::error_code ec;
  for (fs::directory_iterator it(PathOf(where), ec), end; !ec && it != end; it.increment(ec))
    if (std::string owner = OwnerOf(Utf8(it->path().filename())); !owner.empty()) owners.insert(owner);
  const bool holding = TheClaims().Holds(where);
  for (const std::string& owner : owners)
    if (!holding || owner != Pid()) SweepOwner(where, owner);
}

void CheckTargets(const std::vector<Planned>& outputs, const Inputs& read) {
  std::vector<Identity> inputs;
  for (const std::string& file : read.files)
    if (KindOf(file) == Kind::Regular)
      if (auto id = IdentityOfFile(wide::Wide(file))) inputs.push_back(*id);
  std::vector<std::pair<Identity, const Planned*>> seen;
  for (const Planned& o : outputs) {
    auto refuse = [&](const std::string& why) {
      throw std::runtime_error("cannot write the " + o.what + " " + o.name + ": " + why);
    };
    auto claim = [&](const Identity& id) {  // one file, one output
      for (const auto& [other, by] : seen)
        if (other == id) refuse("the " + by->what + " " + by->name + " names the same file");
      seen.emplace_back(id, &o);
    };
    const std::string target = Target(o.name);
    if (IsLink(PathOf(target))) refuse(std::strerror(ELOOP));  // a loop of links, or too long a chain
    const Kind kind = KindOf(target);
    const bool exists = kind != Kind::None;
    if (exists && (kind == Kind::Directory) != o.directory)
      refuse(std::strerror(o.directory ? ENOTDIR : EISDIR));
    if (kind == Kind::Regular) {  // a read-only file, or one another program keeps from writers
      const DWORD attrs = GetFileAttributesW(wide::Wide(target).c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) refuse(std::strerror(EACCES));
    }
    if (kind == Kind::Other) continue;  // a device (NUL) takes any number of outputs
    const std::optional<Identity> id = IdentityOf(target);
    if (!id) continue;  // its directory is missing: opening it says so
    if (kind == Kind::Regular)
      for (const Identity& in : inputs)
        if (in == *id) refuse("it is one of the run's inputs");
    if (!read.dir.empty() && IdentityOf(DirectoryOf(target)) == IdentityOf(read.dir)) {
      const std::string leaf = Utf8(PathOf(target).filename());
      for (const std::string& name : read.names)  // the data lookup would find it next time
        if (platform::files::SameName(leaf, name))
          refuse("it would be read as the data file " + name + " (their names match in any case)");
    }
    claim(*id);
  }
}

std::string DirectoryOf(const std::string& path) {
  const fs::path parent = PathOf(path).parent_path();
  return parent.empty() ? "." : Utf8(parent);
}

// A move written through (MoveFileExW) reaches the disk with the directory's entry.
void SyncDirectoryOf(const std::string&) {}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(PathOf(path), ec);
}

int SyncFile(const std::string& path) {
  const HANDLE h = CreateFileW(wide::Wide(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return wide::Errno(GetLastError());
  const int error = FlushFileBuffers(h) ? 0 : wide::Errno(GetLastError());
  CloseHandle(h);
  return error;
}

int PutInPlace(const std::string& temp, const std::string& target) {
  const std::wstring from = wide::Wide(temp), to = wide::Wide(target);
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return wide::Errno(GetLastError());
}

std::optional<uint64_t> FreeBytes(const std::string& dir) {
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(wide::Wide(Absolute(dir)).c_str(), &free, nullptr, nullptr)) return std::nullopt;
  return uint64_t(free.QuadPart);
}

std::optional<uint64_t> FileSystemOf(const std::string& dir) {
  const std::optional<Identity> id = IdentityOfFile(wide::Wide(dir));
  if (!id) return std::nullopt;
  return id->volume;
}

// Each file of the set was flushed as it was closed (File::Close): only the folder is checked.
void SyncFileSystem(const std::string& path, const std::string& what) {
  if (KindOf(path) == Kind::None)
    throw std::runtime_error("cannot write the " + what + " " + path + ": " + std::strerror(ENOENT));
}

}  // namespace host::output
