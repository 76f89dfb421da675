// What a file put in place whole does the same on every system: its writes, buffered for a
// regular file, and its failures.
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
