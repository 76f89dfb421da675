// Running a shell command from a test and taking what it prints.
#pragma once
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool HaveFfmpeg() {
  return !Shell("command -v ffmpeg").empty() && !Shell("command -v ffprobe").empty();
}

}  // namespace testsupport
