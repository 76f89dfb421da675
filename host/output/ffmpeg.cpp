// An ffmpeg's last messages, why a run failed, and the ffprobe check of a finished file.
#include "host/output/ffmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/output/process.h"
#include "host/output/video.h"

namespace host::ffmpeg {

std::string Log::Last() const {
  const std::string text = Text();
  std::vector<std::string> lines;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find_first_of("\r\n", from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    if (line.size() > 1 && line[0] == '[') {
      const size_t close = line.find("] ");
      if (close != std::string::npos && line.find(" @ 0x") < close) line.erase(0, close + 2);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  std::string last;
  for (size_t k = lines.size() > 3 ? lines.size() - 3 : 0; k < lines.size(); ++k)
    last += (last.empty() ? "" : "; ") + lines[k];
  return last;
}

std::string Reason(const Log& log, int status) {
  std::string why = log.Last();
  if (!why.empty()) return why;
  return "ffmpeg " + process::HowItEnded(status);
}

std::string Whole(const std::string& ffprobe, const std::string& file, int64_t frames, double seconds) {
  int fds[2];
  if (!process::Pipe(fds)) return "cannot start " + ffprobe;
  Log log;
  const process::Pid pid = process::Spawn(ffprobe, video::ProbeArgs(file), -1, log.Fd(), fds[1]);
  process::Close(fds[1]);
  const std::string out = pid > 0 ? process::ReadToEnd(fds[0]) : std::string();
  process::Close(fds[0]);
  if (pid < 0) return "cannot start " + ffprobe;
  const int status = process::WaitStatus(pid);
  if (!process::Succeeded(status)) return "the file is not readable (" + Reason(log, status) + ")";
  int64_t video = -1, audio = -1;
  double rate = 0;
  std::string type, codec, audioCodec;  // ffprobe names a stream's codec before its type
  for (size_t from = 0; from < out.size();) {
    size_t end = out.find('\n', from);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(from, end - from);
    from = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") {
      codec = value;
    } else if (key == "codec_type") {
      type = value;
      if (type == "audio") audioCodec = codec;
    } else if (key == "sample_rate" && type == "audio") rate = std::atof(value.c_str());
    else if (key == "nb_read_packets" && type == "video" && video < 0) video = std::atoll(value.c_str());
    else if (key == "nb_read_packets" && type == "audio" && audio < 0) audio = std::atoll(value.c_str());
  }
  if (frames >= 0 && video != frames)
    return "the video holds " + std::to_string(std::max<int64_t>(video, 0)) + " of the " + std::to_string(frames) + " frames";
  const double heard = audio > 0 && rate > 0 ? double(audio) * 1024 / rate : 0;
  // The sound's length from its packets holds for AAC's (1024 frames each); the archive's FLAC
  // packets differ in length, and its sound is checked against the WAV by its test.
  if (seconds >= 0 && audioCodec == "aac" && std::fabs(heard - seconds) > 0.1) {
    char b[96];
    std::snprintf(b, sizeof b, "the sound lasts %.2f s of %.2f s", heard, seconds);
    return b;
  }
  return {};
}

}  // namespace host::ffmpeg
