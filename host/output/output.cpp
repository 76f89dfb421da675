// Output files that are complete or absent: a temporary file beside the target, written with
// every write checked, synced and renamed over the target only when the output is complete.
#include "host/output/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "host/run/signals.h"

namespace host::output {

namespace {

namespace fs = std::filesystem;

constexpr size_t BufferBytes = 1 << 20;  // a regular file is written in pieces of up to 1 MiB
constexpr int MaxLinks = 40;             // as the kernel's limit of links followed in a path

// Writes all n bytes; the errno of the failure otherwise (0 = written).
int WriteAll(int fd, const uint8_t* p, size_t n, int64_t offset = -1) {
  while (n > 0) {
    const ssize_t w = offset < 0 ? write(fd, p, n) : pwrite(fd, p, n, off_t(offset));
    if (w < 0) {
      if (errno == EINTR && !signals::Interrupted()) continue;  // a signal that ends the run stops a
      return errno;                                             // write a FIFO's reader holds up
    }
    if (w == 0) return EIO;
    p += w;
    n -= size_t(w);
    if (offset >= 0) offset += w;
  }
  return 0;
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

File::File(const std::string& name, std::string what)
    : name_(name), what_(std::move(what)), target_(Target(name)) {
  struct stat st {};
  const bool exists = lstat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) Fail(errno);
  if (exists && S_ISLNK(st.st_mode)) Fail(ELOOP);
  if (exists && S_ISDIR(st.st_mode)) Fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {  // a FIFO or a device: no temporary, no renaming
    do fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);  // a FIFO waits for its reader
    while (fd_ < 0 && errno == EINTR && !signals::Interrupted());
    if (fd_ < 0) Fail(errno);
    stream_ = true;
    return;
  }
  for (int n = 0;; ++n) {
    temp_ = target_ + "." + std::to_string(getpid()) + (n ? "-" + std::to_string(n) : "") + ".part";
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

File::~File() { Discard(); }

void File::Fail(int error) {
  throw std::runtime_error("cannot write the " + what_ + " " + name_ + ": " + std::strerror(error));
}

void File::Flush() {
  if (buffer_.empty()) return;
  const int error = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (error) Fail(error);
}

void File::Write(const void* data, size_t n) {
  if (fd_ < 0) Fail(EBADF);
  const auto* p = static_cast<const uint8_t*>(data);
  if (stream_ || n >= BufferBytes) {
    Flush();
    if (const int error = WriteAll(fd_, p, n)) Fail(error);
    return;
  }
  if (buffer_.size() + n > BufferBytes) Flush();
  buffer_.insert(buffer_.end(), p, p + n);
}

void File::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0 || stream_) Fail(ESPIPE);
  Flush();
  if (const int error = WriteAll(fd_, static_cast<const uint8_t*>(data), n, int64_t(offset))) Fail(error);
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

void SyncDirectoryOf(const std::string& path) {
  const std::string dir = fs::path(path).parent_path().string();
  const int d = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    (void)fsync(d);
    close(d);
  }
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
