// What the video recorder and its piece encoder share of their ffmpeg runs: an ffmpeg's
// messages kept in memory, why a run failed, and ffprobe's check that a finished file is whole.
#pragma once
#include <cstdint>
#include <string>

namespace host::ffmpeg {

// What an ffmpeg run writes on its standard error, kept in memory: a full disk cannot lose it.
class Log {
 public:
  Log();
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  // The descriptor to hand the run as its standard error (-1 when none could be made).
  int Fd() const { return fd_; }
  // ffmpeg's last three lines (without its "[mov,mp4,... @ 0x...] " prefixes), joined by "; ".
  std::string Last() const;

 private:
  std::string Text() const;  // all it holds

  int fd_;
};

// Why an ffmpeg run of that wait status failed: its own last lines, else how it ended.
std::string Reason(const Log& log, int status);

// What a finished file holds, as ffprobe reads it: empty when it holds `frames` pictures (-1: no
// check) and, when `seconds` >= 0, sound of that length (to a tenth of a second: AAC ends on a
// whole packet of 1024 sound frames); else what is wrong.
std::string Whole(const std::string& ffprobe, const std::string& file, int64_t frames,
                  double seconds);

}  // namespace host::ffmpeg
