// Finding ffmpeg and ffprobe on POSIX: the first executable file of the name on PATH.
#include "host/output/video.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace host::video {

namespace {

// The first executable `name` on PATH, or empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string all = path;
  size_t from = 0;
  for (;;) {
    const size_t colon = all.find(':', from);
    std::string dir = all.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir.assign(1, '.');  // (= "." trips a false -Wrestrict of g++ 12 at -O3)
    std::string candidate = dir;
    candidate += '/';
    candidate += name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return {};
    from = colon + 1;
  }
}

}  // namespace

std::string FindFfmpeg() { return OnPath("ffmpeg"); }

std::string FindFfprobe(const std::string& ffmpeg) {
  const size_t slash = ffmpeg.rfind('/');
  std::string beside = slash == std::string::npos ? std::string() : ffmpeg.substr(0, slash + 1);
  beside += "ffprobe";
  struct stat st {};
  if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(beside.c_str(), X_OK) == 0) return beside;
  return OnPath("ffprobe");
}

std::string NotFound(const std::string& program, const std::string& option) {
  return program + " was not found on PATH (it is needed for " + option + ")";
}

}  // namespace host::video
