// What a file put in place whole does the same on every system: its writes, buffered for a
// regular file, its failures, and the names of a run's temporary files.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "host/output/output.h"
#include "host/output/process.h"

namespace host::output {
namespace {

constexpr size_t BufferBytes = 1 << 20;  // a regular file is written in pieces of up to 1 MiB

}  // namespace

std::string OwnerOf(const std::string& name, bool* temporary) {
  const std::string head = ".q71.";
  if (name.compare(0, head.size(), head) != 0) return "";
  const size_t at = head.size();
  const size_t pidEnd = name.find_first_not_of("0123456789", at);
  if (pidEnd == at || pidEnd == std::string::npos || pidEnd - at > 9 || name[pidEnd] != '.') return "";
  const std::string pid = name.substr(at, pidEnd - at);
  if (temporary) *temporary = false;
  if (name.compare(pidEnd, std::string::npos, ".lock") == 0) return pid;
  if (name.size() < at + 8 || name.compare(name.size() - 5, 5, ".part") != 0) return "";
  const size_t countEnd = name.find_first_not_of("0123456789", pidEnd + 1);
  if (countEnd == pidEnd + 1 || countEnd == std::string::npos || name[countEnd] != '.') return "";
  if (temporary) *temporary = true;
  return pid;
}

File::~File() { Discard(); }

void File::Fail(int error) {
  throw std::runtime_error("cannot write the " + what_ + " " + name_ + ": " + std::strerror(error));
}

void File::Flush() {
  if (buffer_.empty()) return;
  const int error = process::WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (error) Fail(error);
}

void File::Write(const void* data, size_t n) {
  if (fd_ < 0) Fail(EBADF);
  const auto* p = static_cast<const uint8_t*>(data);
  if (stream_ || n >= BufferBytes) {
    Flush();
    if (const int error = process::WriteAll(fd_, p, n)) Fail(error);
    return;
  }
  if (buffer_.size() + n > BufferBytes) Flush();
  buffer_.insert(buffer_.end(), p, p + n);
}

void File::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0 || stream_) Fail(ESPIPE);
  Flush();
  if (const int error = process::WriteAll(fd_, static_cast<const uint8_t*>(data), n, int64_t(offset))) Fail(error);
}

}  // namespace host::output
