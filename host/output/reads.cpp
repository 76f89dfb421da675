// The read loops of the child-process kit, the same on every system over its one read call
// (ReadSome).
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "host/output/process.h"

namespace host::process {

bool ReadAll(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ptrdiff_t r = ReadSome(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

std::string ReadToEnd(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ptrdiff_t r = ReadSome(fd, buf, sizeof buf);
    if (r <= 0) return text;
    text.append(buf, size_t(r));
  }
}

int CopyInto(const std::string& path, int fd) {
  int in = OpenForReading(path);
  if (in < 0) return errno;
  int error = 0;
  std::vector<uint8_t> buffer(size_t(1) << 20);
  for (;;) {
    const ptrdiff_t n = ReadSome(in, buffer.data(), buffer.size());
    if (n < 0) error = errno;
    if (n <= 0) break;
    if ((error = WriteAll(fd, buffer.data(), size_t(n))) != 0) break;
  }
  Close(in);
  return error;
}

}  // namespace host::process
