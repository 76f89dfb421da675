// An ffmpeg's messages in a file in memory (Linux's memfd).
#include "host/output/ffmpeg.h"

#include <sys/mman.h>
#include <unistd.h>

namespace host::ffmpeg {

Log::Log() : fd_(memfd_create("ffmpeg-log", MFD_CLOEXEC)) {}

Log::~Log() {
  if (fd_ >= 0) close(fd_);
}

std::string Log::Text() const {
  std::string text;
  char buf[4096];
  for (off_t at = 0; fd_ >= 0;) {
    const ssize_t n = pread(fd_, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, size_t(n));
    at += n;
  }
  return text;
}

}  // namespace host::ffmpeg
