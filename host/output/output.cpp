// Output files that are complete or absent: a temporary file beside the target, written with
// every write checked, synced and renamed over the target only when the output is complete.
#include "host/output/output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "host/output/process.h"
#include "platform/files.h"
#include "platform/quit.h"

namespace host::output {

namespace {

namespace fs = std::filesystem;

constexpr int MaxLinks = 40;             // as the kernel's limit of links followed in a path

// The descriptor number a path names by itself (no link followed), -1 for none.
int DescriptorNumber(const std::string& p) {
  if (p == "/dev/stdin") return 0;
  if (p == "/dev/stdout") return 1;
  if (p == "/dev/stderr") return 2;
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    "/proc/" + std::to_string(getpid()) + "/fd/"}) {
    if (p.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string n = p.substr(prefix.size());
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(n);
  }
  return -1;
}

std::string LockPath(const std::string& dir, const std::string& owner) {
  return (fs::path(dir) / (".q71." + owner + ".lock")).string();
}

// Whether the descriptor is still the file of that name (not removed or replaced meanwhile).
bool SameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A run's temporary files in a directory are alive while its lock file there is locked: the run
// holds a shared flock on DIR/.q71.PID.lock from its first temporary there to its end, and so do
// the encoders it starts (they inherit the descriptor). A sweep removes a run's files only when
// it gets that lock exclusively, that is when no process holds it: a process id says nothing of
// a run in another PID namespace, a container or on another host of a network folder.

// Removes the temporary files of `owner` in `dir` (regular files and the FIFOs of a join; its
// lock file stays).
void RemoveFilesOf(const std::string& dir, const std::string& owner) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    bool temporary = false;
    if (OwnerOf(it->path().filename().string(), &temporary) != owner || !temporary) continue;
    struct stat st {};
    if (lstat(it->path().c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
      unlink(it->path().c_str());
  }
}

// Removes the temporary files of `owner` in `dir`, and its lock file, if no process holds the
// lock. A lock file that cannot be opened for writing (another user's) keeps them.
void SweepOwner(const std::string& dir, const std::string& owner) {
  const std::string lock = LockPath(dir, owner);
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, lock)) {
    RemoveFilesOf(dir, owner);
    unlink(lock.c_str());  // before the lock is let go: a run of that id waiting for it makes a new one
  }
  close(fd);
}

// The locks this run holds, one per directory it writes temporary files in; let go at the run's
// end (at the latest the program's), their files then removed unless another process (of the
// same id in another namespace) holds one too.
class Claims {
 public:
  ~Claims() { Release(); }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [dir, fd] : held_) {
      close(fd);
      SweepOwner(dir, std::to_string(getpid()));
    }
    held_.clear();
  }
  // Takes this run's lock in `dir` (an absolute path) unless it holds it already.
  void Claim(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.count(dir)) return;
    const std::string path = LockPath(dir, std::to_string(getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Not closed in a started program: the encoders writing the run's files hold it too.
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
      if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
      if (fd < 0) return;  // the directory takes no file: nor will it take a temporary
      int r = 0;
      while ((r = flock(fd, LOCK_SH)) != 0 && process::Retry()) {
      }
      if (r == 0 && SameFile(fd, path)) {  // else a sweep removed it meanwhile: a new one
        held_.emplace(dir, fd);
        return;
      }
      close(fd);
    }
  }
  bool Holds(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.count(dir) != 0;
  }
  // The run's temporary files and locks removed at once, the encoders' shared locks or not; no
  // lock is taken after this (the program is ending).
  void Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ = true;
    const std::string owner = std::to_string(getpid());
    for (const auto& [dir, fd] : held_) {
      RemoveFilesOf(dir, owner);
      unlink(LockPath(dir, owner).c_str());
      close(fd);
    }
    held_.clear();
  }
  bool Dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> held_;  // directory (absolute) -> the locked descriptor
  bool dropped_ = false;             // DropTemporaries: the program is ending
};

Claims& TheClaims() {
  static Claims claims;
  return claims;
}

std::string Absolute(const std::string& dir) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(dir, ec);
  return ec ? dir : p.string();
}

// What a target is, to tell two names of one file from two files: the file's device and inode,
// or for a file not there yet its directory's and its name.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;
  bool operator==(const Identity& o) const {
    return std::tie(dev, ino, leaf) == std::tie(o.dev, o.ino, o.leaf);
  }
};

std::optional<Identity> IdentityOf(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return Identity{st.st_dev, st.st_ino, ""};
  if (stat(DirectoryOf(target).c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, fs::path(target).filename().string()};
}

}  // namespace

std::string Target(const std::string& name) {
  fs::path p = name;
  for (int hop = 0; hop < MaxLinks; ++hop) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p.string();
}

int Descriptor(const std::string& name) {
  fs::path p = fs::path(name).lexically_normal();
  for (int hop = 0; hop < MaxLinks; ++hop) {
    if (const int n = DescriptorNumber(p.string()); n >= 0) return n;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return -1;
    p = (link.is_absolute() ? link : p.parent_path() / link).lexically_normal();
  }
  return -1;
}

int OpenDescriptor(int n) {
  const int flags = fcntl(n, F_GETFL);
  if (flags < 0) return -1;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return fcntl(n, F_DUPFD_CLOEXEC, 3);
}

Kind KindOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Kind::None;
  return S_ISDIR(st.st_mode) ? Kind::Directory : S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
}

bool IsStandardOutput(const std::string& name) {
  const int n = Descriptor(name);
  struct stat a {}, b {};
  return n >= 0 && fstat(n, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

File::File(const std::string& name, std::string what)
    : name_(name), what_(std::move(what)), target_(Target(name)) {
  if (const int n = Descriptor(name); n >= 0) {  // the descriptor itself: never replaced
    fd_ = OpenDescriptor(n);
    if (fd_ < 0) Fail(errno);
    stream_ = true;
    return;
  }
  struct stat st {};
  const bool exists = lstat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) Fail(errno);
  if (exists && S_ISLNK(st.st_mode)) Fail(ELOOP);
  if (exists && S_ISDIR(st.st_mode)) Fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {  // a FIFO or a device: no temporary, no renaming
    do fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);  // a FIFO waits for its reader
    while (fd_ < 0 && process::Retry());
    if (fd_ < 0) Fail(errno);
    stream_ = true;
    return;
  }
  RemoveStale(DirectoryOf(target_));
  for (int n = 0;; ++n) {
    temp_ = TempStem(target_) + ".part";
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    const int error = errno;
    if (error != EEXIST || n >= 100) {
      temp_.clear();
      Fail(error);
    }
  }
  if (exists) (void)fchmod(fd_, st.st_mode & 07777);  // the new file keeps the old one's permissions
}

void File::Close(bool sync) {
  if (fd_ < 0) return;
  int error = 0;
  try {
    Flush();
  } catch (...) {
    close(fd_);
    fd_ = -1;
    throw;
  }
  if (sync && !stream_ && fsync(fd_) != 0) error = errno;
  if (close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
  fd_ = -1;
  std::vector<uint8_t>().swap(buffer_);
  if (error) Fail(error);
}

void File::Commit(bool syncDirectory) {
  Close();
  if (committed_) return;
  if (!stream_) {
    if (rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
    committed_ = true;
    if (syncDirectory) SyncDirectoryOf(target_);  // the rename reaches the disk with it
  }
  committed_ = true;
}

void File::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

std::string TempStem(const std::string& target) {
  static std::atomic<unsigned> next{0};
  if (TheClaims().Dropped()) throw std::runtime_error("the program is ending: no new file for " + target);
  TheClaims().Claim(Absolute(DirectoryOf(target)));
  std::string name = ".q71.";
  name += std::to_string(getpid());
  name += '.';
  name += std::to_string(next++);
  return (fs::path(target).parent_path() / name).string();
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
  for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec))
    if (std::string owner = OwnerOf(it->path().filename().string()); !owner.empty()) owners.insert(owner);
  const bool holding = TheClaims().Holds(where);
  for (const std::string& owner : owners)
    if (!holding || owner != std::to_string(getpid())) SweepOwner(where, owner);
}

void CheckTargets(const std::vector<Planned>& outputs, const Inputs& read) {
  std::vector<Identity> inputs;
  for (const std::string& file : read.files) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) inputs.push_back({st.st_dev, st.st_ino, ""});
  }
  if (struct stat in {}; fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode))
    inputs.push_back({in.st_dev, in.st_ino, ""});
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
    struct stat st {};
    if (const int n = Descriptor(o.name); n >= 0) {  // written as a stream: checked as one
      if (fstat(n, &st) != 0) refuse(std::strerror(errno));
      if (!S_ISCHR(st.st_mode)) claim({st.st_dev, st.st_ino, ""});
      continue;
    }
    const std::string target = Target(o.name);
    const bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno == ELOOP) refuse(std::strerror(ELOOP));  // a loop of links, or too long a chain
    if (exists && S_ISDIR(st.st_mode) != o.directory)
      refuse(std::strerror(o.directory ? ENOTDIR : EISDIR));
    if (exists && access(target.c_str(), W_OK) != 0) refuse(std::strerror(errno));
    const bool regular = exists && S_ISREG(st.st_mode);
    if (!o.directory && (regular || !exists)) {  // put in place by a rename in its directory
      const std::string dir = DirectoryOf(target);
      struct stat d {};
      if (stat(dir.c_str(), &d) == 0 && S_ISDIR(d.st_mode) && access(dir.c_str(), W_OK | X_OK) != 0)
        refuse(std::strerror(errno));
    }
    if (exists && S_ISCHR(st.st_mode)) continue;  // a device (/dev/null) takes any number of outputs
    const std::optional<Identity> id = IdentityOf(target);
    if (!id) continue;  // its directory is missing: opening it says so
    if (regular)
      for (const Identity& in : inputs)
        if (in == *id) refuse("it is one of the run's inputs");
    if (!read.dir.empty() && IdentityOf(DirectoryOf(target)) == IdentityOf(read.dir)) {
      const std::string leaf = fs::path(target).filename().string();
      for (const std::string& name : read.names)  // the data lookup would find it next time
        if (platform::files::SameName(leaf, name))
          refuse("it would be read as the data file " + name + " (their names match in any case)");
    }
    claim(*id);
  }
}

std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

void SyncDirectoryOf(const std::string& path) {
  const int d = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    (void)fsync(d);
    close(d);
  }
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

int SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const int error = synced ? 0 : errno;
  if (fd >= 0) close(fd);
  return error;
}

int PutInPlace(const std::string& temp, const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) chmod(temp.c_str(), st.st_mode & 07777);  // keeps the old permissions
  return rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

std::optional<uint64_t> FreeBytes(const std::string& dir) {
  struct statvfs vfs {};
  if (statvfs(dir.c_str(), &vfs) != 0) return std::nullopt;
  return uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

std::optional<uint64_t> FileSystemOf(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return std::nullopt;
  return uint64_t(st.st_dev);
}

void SyncFileSystem(const std::string& path, const std::string& what) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#ifdef __EMSCRIPTEN__
  const bool synced = fd >= 0;  // the browser's files live in memory: nothing to sync
#else
  const bool synced = fd >= 0 && syncfs(fd) == 0;
#endif
  if (!synced) {
    const int error = errno;
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot write the " + what + " " + path + ": " + std::strerror(error));
  }
  close(fd);
}

}  // namespace host::output
