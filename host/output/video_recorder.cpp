// Video recording through ffmpeg: the frames go down a pipe as raw 320 x 200 RGB at the run's
// frame rate and are encoded (H.264, scaled by nearest neighbour to a 4:3 picture; for an
// archive, kept as they are without loss, with FLAC for the sound) into a
// temporary file (a run nobody watches spools them and encodes pieces side by side); the sound,
// placed on the same clock as the frames, goes down a second pipe to a second ffmpeg that encodes
// it (AAC) at the same time. At the end a third ffmpeg copies both into a temporary name beside
// the target (a symbolic link's target), synced and renamed only when complete, so a failed or
// interrupted recording never leaves a file under the final name. A Matroska file can go straight
// into a FIFO or a device; an MP4 needs a seekable file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/output/output.h"
#include "host/output/recorder.h"
#include "host/output/video.h"
#include "platform/quit.h"
#include "platform/timer.h"
#include "workers/workers.h"

extern char** environ;

namespace host::output {
namespace timer = platform::timer;

namespace {

namespace fs = std::filesystem;

constexpr size_t FrameBytes = 320 * 200 * 3;

// What an ffmpeg run writes on its standard error, kept in memory: a full disk cannot lose it.
class Log {
 public:
  Log() : fd_(memfd_create("ffmpeg-log", MFD_CLOEXEC)) {}
  ~Log() {
    if (fd_ >= 0) close(fd_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  int Fd() const { return fd_; }

  // ffmpeg's last three lines (without its "[mov,mp4,... @ 0x...] " prefixes), joined by "; ".
  std::string Last() const {
    std::string text;
    char buf[4096];
    for (off_t at = 0; fd_ >= 0;) {
      const ssize_t n = pread(fd_, buf, sizeof buf, at);
      if (n <= 0) break;
      text.append(buf, size_t(n));
      at += n;
    }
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

 private:
  int fd_;
};

// Starts a program with the given arguments; stdin from `inFd` (-1: /dev/null), stdout to
// `outFd` (-1: /dev/null), stderr to `logFd` (-1: /dev/null).
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int inFd, int logFd,
            int outFd = -1) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (inFd >= 0) posix_spawn_file_actions_adddup2(&fa, inFd, 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (logFd >= 0) posix_spawn_file_actions_adddup2(&fa, logFd, 2);
  else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for a child and returns its wait status (-1 when it cannot be waited for). A signal that
// ends the run stops the child at once: SIGTERM, and SIGKILL two seconds later.
int WaitStatus(pid_t pid) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> termed;
  bool killed = false;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (platform::QuitSignal() && !killed) {
      if (!termed) {
        kill(pid, SIGTERM);
        termed = Clock::now();
      } else if (Clock::now() > *termed + std::chrono::seconds(2)) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    usleep(5000);
  }
}

bool Succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Waits for a child; true when it exited with 0.
bool Wait(pid_t pid) { return Succeeded(WaitStatus(pid)); }

// Why an ffmpeg run failed: its own last lines, else how it ended.
std::string Reason(const Log& log, int status) {
  std::string why = log.Last();
  if (!why.empty()) return why;
  if (status >= 0 && WIFEXITED(status)) return "ffmpeg stopped with exit code " + std::to_string(WEXITSTATUS(status));
  if (status >= 0 && WIFSIGNALED(status)) return "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status));
  return "ffmpeg stopped with an error";
}

// What a finished file holds, as ffprobe reads it: empty when it holds `frames` pictures (-1: no
// check) and, when `seconds` >= 0, sound of that length (to a tenth of a second: AAC ends on a
// whole packet of 1024 sound frames); else what is wrong.
std::string Whole(const std::string& ffprobe, const std::string& file, int64_t frames, double seconds) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "cannot start " + ffprobe;
  Log log;
  const pid_t pid = Spawn(ffprobe, video::ProbeArgs(file), -1, log.Fd(), fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) out.append(buf, size_t(n));
    else if (errno != EINTR) break;
  }
  close(fds[0]);
  if (pid < 0) return "cannot start " + ffprobe;
  const int status = WaitStatus(pid);
  if (!Succeeded(status)) return "the file is not readable (" + Reason(log, status) + ")";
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

// Where the scratch files of a recording go: beside the target, or in the temporary directory
// when the target is a stream (a FIFO or a device has no directory of its own to write in).
std::string ScratchBase(const std::string& target, bool stream) {
  return output::TempStem(stream ? (fs::temp_directory_path() / "q71-record").string() : target);
}

// Writes `bytes` in full; false when the reader has gone or the write failed (errno 0 for a
// write that took nothing: a full disk).
bool WriteAll(int fd, const uint8_t* p, size_t bytes) {
  errno = 0;
  while (bytes > 0) {
    const ssize_t n = write(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

// Reads `bytes` in full; false at the end of the file or on an error.
bool ReadAll(int fd, uint8_t* p, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = read(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The picture of a run that nobody watches, encoded by several encoders at once: one x264 keeps
// only a few cores busy, and the run makes frames far faster than it takes them. The frames are
// spooled (palettised) into a file per piece of 1400 frames (20 seconds at 70 fps, whatever the
// rate); a closed piece is encoded as soon as an encoder is free, while the run goes on. Each piece starts with a key frame; the
// last pass joins them without encoding again. Every file it makes is named after `base`.
class SegmentEncoder {
 public:
  SegmentEncoder(std::string ffmpeg, std::string ffprobe, const std::string& base, uint32_t fps,
                 uint32_t width, uint32_t height, uint32_t framesAPiece, bool archive)
      : ffmpeg_(std::move(ffmpeg)), ffprobe_(std::move(ffprobe)), base_(base), list_(base + ".list.part"), fps_(fps),
        width_(width), height_(height), archive_(archive), perSegment_(std::max<int64_t>(1, framesAPiece)) {
    const int encoders = Encoders(archive);
    backlog_ = size_t(encoders) + 2;
    alive_ = encoders;
    for (int i = 0; i < encoders; ++i) workers_.emplace_back([this] {
      Work();
      std::lock_guard<std::mutex> lock(mutex_);
      --alive_;
      idle_.notify_all();
    });
  }

  ~SegmentEncoder() { Abort(); }

  // The bytes of a spooled frame (every frame of the demo has at most 256 colours).
  static constexpr uint64_t SpooledFrameBytes = 1 + 768 + 320 * 200;
  // An archive's encoder takes two threads, H.264 for the screen eight.
  static int Encoders(bool archive) { return std::max(1, workers::UsableCores() / (archive ? 2 : 4)); }
  // The most the spool holds at once: a piece being written, and while the encoders are behind,
  // as many closed pieces as there are encoders and two more (the run waits for them).
  static uint64_t MostSpooled(uint32_t framesAPiece, bool archive) {
    return uint64_t(Encoders(archive) + 3) * framesAPiece * SpooledFrameBytes;
  }

  // Spools a frame; false once the spooling or an encoder failed (`Error` says why).
  bool Write(const uint8_t* rgb) {
    if (failed_) return false;
    if (spool_ < 0) Open();
    if (spool_ < 0) return false;
    Pack(rgb);
    if (!WriteAll(spool_, record_.data(), record_.size())) {
      Fail("cannot write " + Current().spool + ": " + std::strerror(errno ? errno : ENOSPC));
      return false;
    }
    if (++inSegment_ == perSegment_) Close();
    return true;
  }

  // Closes the last piece, waits for every encoder and writes the list of the pieces; false when
  // any of it failed, or when a signal asked the program to end meanwhile (the encoders are then
  // stopped at once).
  bool Finish() {
    if (spool_ >= 0 || segments_.empty()) {
      if (spool_ < 0) Open();  // no frames at all: one empty piece, as a single encoder gets
      Close();
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_ = true;
      ready_.notify_all();
      while (alive_ > 0) {
        if (platform::QuitSignal()) {
          lock.unlock();
          Abort();
          return false;
        }
        idle_.wait_for(lock, std::chrono::milliseconds(20));
      }
    }
    for (auto& w : workers_) w.join();
    workers_.clear();
    if (failed_) return false;
    std::ofstream list(list_, std::ios::trunc);
    for (const Segment& s : segments_) list << "file '" << Quoted(fs::path(s.out).filename()) << "'\n";
    list.close();
    if (!list) {
      Fail("cannot write " + list_);
      return false;
    }
    return true;
  }

  const std::string& List() const { return list_; }
  std::string Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

  // Stops the encoders and removes every file made for the pieces.
  void Abort() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      for (pid_t pid : running_) kill(pid, SIGTERM);
    }
    ready_.notify_all();
    for (auto& w : workers_) w.join();
    workers_.clear();
    if (spool_ >= 0) {
      close(spool_);
      spool_ = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Segment& s : segments_)
      for (const std::string* p : {&s.spool, &s.out}) Remove(*p);
    Remove(list_);
  }

 private:
  struct Segment {
    std::string spool, out;
    int64_t frames = 0;  // spooled into it
  };

  // A spooled frame: a 0, the palette of its colours (256 x RGB) and one index a pixel, a third of
  // the RGB's bytes; a frame of more than 256 colours is a 1 and its RGB.
  void Pack(const uint8_t* rgb) {
    constexpr size_t Pixels = 320 * 200;
    record_.assign(1 + 768 + Pixels, 0);
    uint8_t* palette = &record_[1];
    uint8_t* index = &record_[1 + 768];
    ++stamp_;
    int colours = 0;
    uint32_t last = ~0u;
    uint8_t lastIndex = 0;
    for (size_t p = 0; p < Pixels; ++p) {
      const uint8_t* c = rgb + p * 3;
      const uint32_t key = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
      if (key != last) {  // runs of one colour are common
        uint32_t h = (key * 2654435761u) >> 22;  // open addressing in 1024 slots
        while (colourStamp_[h] == stamp_ && colourKey_[h] != key) h = (h + 1) & 1023;
        if (colourStamp_[h] != stamp_) {
          if (colours == 256) {
            record_.assign(1, 1);
            record_.insert(record_.end(), rgb, rgb + FrameBytes);
            return;
          }
          colourStamp_[h] = stamp_;
          colourKey_[h] = key;
          colourIndex_[h] = uint8_t(colours);
          std::memcpy(palette + colours * 3, c, 3);
          ++colours;
        }
        last = key;
        lastIndex = colourIndex_[h];
      }
      index[p] = lastIndex;
    }
  }

  // Sends a piece's spool to its encoder as RGB; stops early when the encoder is gone or the
  // recording is abandoned.
  void Feed(const std::string& spool, int pipe) {
    const int fd = open(spool.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // the encoder sees no frames and says so
    std::vector<uint8_t> packed(768 + 320 * 200), rgb(FrameBytes);
    uint8_t tag = 0;
    while (!stop_ && ReadAll(fd, &tag, 1)) {
      if (tag == 0) {
        if (!ReadAll(fd, packed.data(), packed.size())) break;
        const uint8_t* palette = packed.data();
        const uint8_t* index = packed.data() + 768;
        for (size_t p = 0; p < 320 * 200; ++p) std::memcpy(&rgb[p * 3], palette + index[p] * 3, 3);
      } else if (!ReadAll(fd, rgb.data(), rgb.size())) {
        break;
      }
      if (!WriteAll(pipe, rgb.data(), rgb.size())) break;
    }
    close(fd);
  }

  // In a concat list a name stands in single quotes; a quote inside is written '\''.
  static std::string Quoted(const fs::path& name) {
    std::string q;
    for (char c : name.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q;
  }

  Segment& Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return segments_.back();
  }

  // Starts the next piece's spool.
  void Open() {
    const std::string name = base_ + ".seg" + std::to_string(segments_.size());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      segments_.push_back({name + ".frames.part", name + (archive_ ? ".mkv.part" : ".mp4.part")});
    }
    spool_ = open(Current().spool.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (spool_ < 0) Fail("cannot write " + Current().spool + ": " + std::strerror(errno));
    inSegment_ = 0;
  }

  // Ends the open piece and hands it to the encoders; while as many pieces wait or encode as the
  // spool may hold, the run waits for one to be done (a run far faster than its encoders, at a
  // high frame rate, keeps the spool bounded).
  void Close() {
    if (spool_ >= 0 && close(spool_) != 0) Fail("cannot write " + Current().spool + ": " + std::strerror(errno));
    spool_ = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    segments_.back().frames = inSegment_;
    ++closed_;
    ready_.notify_one();
    while (closed_ - finished_ >= backlog_ && !failed_ && !stop_ && !done_ && !platform::QuitSignal())
      idle_.wait_for(lock, std::chrono::milliseconds(20));
  }

  void Fail(const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error_.empty()) error_ = why;
    }
    failed_ = true;
    platform::RequestQuit(2);
  }

  // One encoder: takes the closed pieces in order, one at a time.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stop_ || next_ < closed_ || done_; });
      if (stop_ || next_ >= closed_) return;
      const size_t k = next_++;
      const Segment s = segments_[k];
      int fds[2];
      pid_t pid = -1;
      Log log;
      if (pipe2(fds, O_CLOEXEC) == 0) {
        const std::vector<std::string> args = archive_ ? video::ArchiveArgs(fps_, "pipe:0", s.out)
                                                       : video::SegmentArgs(fps_, width_, height_, "pipe:0", s.out);
        pid = Spawn(ffmpeg_, args, fds[0], log.Fd());
        close(fds[0]);
        if (pid < 0) close(fds[1]);
      }
      if (pid < 0) {
        lock.unlock();
        Fail("cannot start " + ffmpeg_);
        return;
      }
      running_.push_back(pid);
      lock.unlock();
      Feed(s.spool, fds[1]);
      close(fds[1]);
      // Waited for without reaping first, so that Abort never signals a reaped (reused) id.
      siginfo_t info{};
      while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      lock.lock();
      running_.erase(std::find(running_.begin(), running_.end(), pid));
      const int status = WaitStatus(pid);
      Remove(s.spool);
      ++finished_;
      idle_.notify_all();
      if (stop_) continue;
      lock.unlock();
      // A piece counts only when it holds every frame spooled into it (ffmpeg can end well on a
      // full disk without its index).
      std::string why = Succeeded(status) ? Whole(ffprobe_, s.out, s.frames, -1) : Reason(log, status);
      if (!why.empty()) Fail("piece " + std::to_string(k + 1) + ": " + why);
      lock.lock();
    }
  }

  const std::string ffmpeg_, ffprobe_, base_, list_;
  const uint32_t fps_, width_, height_;
  const bool archive_;        // lossless pieces in Matroska
  const int64_t perSegment_;  // frames a piece
  int spool_ = -1;            // the open piece's spool
  int64_t inSegment_ = 0;     // frames in it
  std::vector<uint8_t> record_;  // the frame as spooled
  uint32_t stamp_ = 0;           // the frame whose colours the table holds
  uint32_t colourStamp_[1024] = {}, colourKey_[1024] = {};
  uint8_t colourIndex_[1024] = {};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;  // guards what follows, shared with the encoders
  std::condition_variable ready_, idle_;
  int alive_ = 0;  // encoders not yet ended
  std::vector<Segment> segments_;
  size_t closed_ = 0, next_ = 0;  // pieces closed; of those, taken by an encoder
  size_t finished_ = 0;           // of those, encoded (their spool gone)
  size_t backlog_ = 3;            // pieces closed and not yet encoded the spool may hold
  bool done_ = false;
  std::atomic<bool> stop_{false};
  std::vector<pid_t> running_;
  std::string error_;
  std::vector<std::thread> workers_;
};

class VideoRecorder final : public Recorder {
 public:
  explicit VideoRecorder(const VideoSettings& o)
      : final_(o.file),
        target_(output::Target(o.file)),
        container_(video::Container(o.file)),
        fps_(o.fps ? o.fps : 70),
        realTime_(o.realTime),
        archive_(o.archive) {
    if (container_.empty())
      throw std::runtime_error("cannot record " + final_ + ": the name must end in .mp4 or .mkv");
    if (archive_ && container_ != "matroska")
      throw std::runtime_error("cannot record " + final_ + ": the archive is Matroska (.mkv)");
    struct stat st {};
    const int descriptor = output::Descriptor(o.file);  // written as a stream to the descriptor
    if (descriptor < 0 && stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw std::runtime_error("cannot record " + final_ + ": it is a directory");
    stream_ = descriptor >= 0 || (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
    if (stream_ && container_ != "matroska")
      throw std::runtime_error("cannot record " + final_ +
                               ": not a regular file (an MP4 needs a seekable file; a .mkv can be streamed)");
    if (descriptor >= 0 && (outFd_ = output::OpenDescriptor(descriptor)) < 0)
      throw std::runtime_error("cannot record " + final_ + ": " + std::strerror(errno));
    const std::string base = ScratchBase(target_, stream_);
    output::RemoveStale(output::DirectoryOf(base));
    videoTemp_ = base + ".video.part";
    audioTemp_ = base + ".audio.part";
    muxTemp_ = outFd_ >= 0 ? "pipe:1" : stream_ ? target_ : base + ".part";
    ffmpeg_ = video::FindFfmpeg();
    const char* option = archive_ ? "--archive" : "--record";
    if (ffmpeg_.empty())
      throw std::runtime_error(std::string("ffmpeg was not found on PATH (it is needed for ") + option + ")");
    ffprobe_ = video::FindFfprobe(ffmpeg_);
    if (ffprobe_.empty())
      throw std::runtime_error(std::string("ffprobe was not found on PATH (it is needed for ") + option + ")");
    {  // the directory must take files before ffmpeg is started
      const int fd = open(audioTemp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(errno));
      close(fd);
    }
    std::signal(SIGPIPE, SIG_IGN);                   // a dead ffmpeg shows as a failed write
    last_.assign(FrameBytes, 0);  // slots before the first picture are black
    if (!realTime_) {  // nobody watches: the pieces of the timeline are encoded side by side
      const std::string dir = output::DirectoryOf(base);
      struct statvfs vfs {};
      const uint64_t need = SegmentEncoder::MostSpooled(o.framesAPiece, archive_);
      if (statvfs(dir.c_str(), &vfs) == 0 && uint64_t(vfs.f_bavail) * vfs.f_frsize < need) {
        const uint64_t free = uint64_t(vfs.f_bavail) * vfs.f_frsize;
        Cleanup();
        throw std::runtime_error("cannot record " + final_ + ": its spool needs about " + std::to_string(need >> 20) +
                                 " MB in " + dir + ", " +
                                 std::to_string(free >> 20) + " MB free");
      }
      segments_ = std::make_unique<SegmentEncoder>(ffmpeg_, ffprobe_, base, fps_, o.width, o.height, o.framesAPiece, archive_);
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      Cleanup();
      throw std::runtime_error("cannot start ffmpeg: no pipe");
    }
    const std::vector<std::string> args = archive_ ? video::ArchiveArgs(fps_, "pipe:0", videoTemp_)
                                                   : video::EncodeArgs(fps_, o.width, o.height, realTime_, videoTemp_);
    pid_ = Spawn(ffmpeg_, args, fds[0], log_.Fd());
    close(fds[0]);
    pipe_ = fds[1];
    if (pid_ < 0) {
      Cleanup();
      throw std::runtime_error("cannot start " + ffmpeg_);
    }
  }

  ~VideoRecorder() override {
    Cleanup();
    if (outFd_ >= 0) close(outFd_);
  }

  void Frame(const FrameInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    PlacePending();
    Origin(info.time);
    // The frame's slot on the video's clock. In a fixed-step run every frame is the next slot; in
    // a real-time run a late frame repeats the one before and an early one is left out.
    const int64_t slot = std::llround((info.time - t0_) * fps_);
    if (slot < written_) return;
    while (written_ < slot && !failed_) WriteFrame(last_.data());
    std::memcpy(last_.data(), info.rgb, FrameBytes);
    WriteFrame(last_.data());
  }

  void Audio(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || finished_ || frames == 0 || rate == 0 || channels == 0) return;
    if (rate_ == 0) {
      rate_ = rate;
      channels_ = channels;
    }
    if (rate != rate_ || channels != channels_) return;  // one format per file
    if (audioPid_ < 0 && !StartAudio()) return;
    // Sound handed over at one clock time is one batch that ends at that time (the music may
    // come in several pieces at once); it is placed when the batch is complete.
    const double now = timer::Seconds();
    if (!pending_.empty() && now != pendingEnd_) PlacePending();
    pending_.insert(pending_.end(), samples, samples + size_t(frames) * channels);
    pendingEnd_ = now;
  }

  void Complete() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    close(pipe_);
    pipe_ = -1;
    PlacePending();
    CloseAudio();  // the sound's encoder finishes while the picture's does
    const int videoStatus = segments_ ? (segments_->Finish() ? 0 : -1) : WaitStatus(pid_);
    pid_ = -1;
    const int soundStatus = audioPid_ > 0 ? WaitStatus(audioPid_) : -1;
    audioPid_ = -1;
    auto fail = [&](const std::string& why) {
      Cleanup();
      throw std::runtime_error("recording " + final_ + " failed: " + why);
    };
    if (failed_ || !Succeeded(videoStatus) || !Succeeded(soundStatus)) {
      std::string why = segments_ ? segments_->Error() : std::string();
      if (why.empty()) why = !Succeeded(videoStatus) ? Reason(log_, videoStatus) : Reason(audioLog_, soundStatus);
      fail(why);
    }
    if (written_ == 0) fail("the run made no frame");
    const double seconds = double(written_) / fps_;
    Log log;
    const pid_t mux =
        segments_ ? Spawn(ffmpeg_, video::MuxArgs(segments_->List(), audioTemp_, container_, muxTemp_, true), -1, log.Fd(), outFd_)
                  : Spawn(ffmpeg_, video::MuxArgs(videoTemp_, audioTemp_, container_, muxTemp_), -1, log.Fd(), outFd_);
    const int muxStatus = mux < 0 ? -1 : WaitStatus(mux);
    if (!Succeeded(muxStatus)) fail(Reason(log, muxStatus));
    // The finished file counts only when whole: its index, every frame and the whole sound
    // (ffmpeg can end well on a full disk without them). A stream cannot be read back: its sound
    // is checked in its own part.
    if (std::string why = stream_ ? Whole(ffprobe_, audioTemp_, -1, seconds) : Whole(ffprobe_, muxTemp_, written_, seconds);
        !why.empty())
      fail(why);
    if (!stream_) {  // on the disk before it takes the target's place
      const int fd = open(muxTemp_.c_str(), O_RDONLY | O_CLOEXEC);
      const bool synced = fd >= 0 && fsync(fd) == 0;
      const int error = errno;
      if (fd >= 0) close(fd);
      if (!synced) {
        Cleanup();
        throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(error));
      }
    }
    complete_ = true;
  }

  void Commit() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!complete_) return;
    complete_ = false;
    if (!stream_) {
      struct stat st {};
      if (stat(target_.c_str(), &st) == 0) chmod(muxTemp_.c_str(), st.st_mode & 07777);  // keeps the old permissions
      if (rename(muxTemp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        Cleanup();
        throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(error));
      }
      muxTemp_.clear();  // in place: not a temporary any more
      output::SyncDirectoryOf(target_);
    }
    Cleanup();
  }

 private:
  // The video's time zero: the clock time of the first picture or sound.
  void Origin(double t) {
    if (!haveOrigin_) {
      t0_ = t;
      haveOrigin_ = true;
    }
  }

  // Starts the sound's encoder once the sound's format is known.
  bool StartAudio() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      failed_ = true;
      platform::RequestQuit(2);
      return false;
    }
    audioPid_ = Spawn(ffmpeg_, video::AudioArgs(rate_, channels_, audioTemp_, archive_), fds[0], audioLog_.Fd());
    close(fds[0]);
    audioPipe_ = fds[1];
    if (audioPid_ < 0) {
      failed_ = true;
      platform::RequestQuit(2);
      return false;
    }
    return true;
  }

  // Writes the pending batch where it belongs on the video's clock: it ends at the clock time it
  // was handed over. A gap before it becomes silence; sound from before the video began is left
  // out; small jitter of a real-time clock is not corrected.
  void PlacePending() {
    if (pending_.empty()) return;
    const auto frames = int64_t(pending_.size() / channels_);
    Origin(pendingEnd_ - double(frames) / rate_);
    const int64_t start = std::llround((pendingEnd_ - t0_) * rate_) - frames;
    int64_t skip = 0;
    if (audioFrames_ == 0 && start < 0) skip = std::min<int64_t>(-start, frames);
    const int64_t gap = start - int64_t(audioFrames_);
    if (audioFrames_ == 0 ? gap > 0 : gap > int64_t(rate_ / 20)) Silence(uint64_t(gap));
    Place(pending_.data() + size_t(skip) * channels_, uint64_t(frames - skip));
    pending_.clear();
  }

  // Appends placed sound. It goes to the encoder as far as the pictures sent so far reach; the
  // rest waits, so a tail longer than the video is never encoded.
  void Place(const int16_t* samples, uint64_t frames) {
    held_.insert(held_.end(), samples, samples + frames * channels_);
    audioFrames_ += frames;
    SendAudio(uint64_t(written_) * rate_ / fps_);
  }

  // Sends the held sound up to `limit` sound frames from the start.
  void SendAudio(uint64_t limit) {
    if (audioPipe_ < 0 || limit <= sentFrames_) return;
    const uint64_t n = std::min<uint64_t>(limit - sentFrames_, held_.size() / channels_);
    if (n == 0) return;
    const auto* p = reinterpret_cast<const uint8_t*>(held_.data());
    const size_t bytes = size_t(n) * channels_ * 2;
    if (!Send(audioPipe_, p, bytes)) return;
    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(n * channels_));
    sentFrames_ += n;
  }

  // Writes to an encoder's pipe; a dead encoder ends the run and Complete reports why.
  bool Send(int fd, const uint8_t* p, size_t bytes) {
    if (WriteAll(fd, p, bytes)) return true;
    failed_ = true;
    platform::RequestQuit(2);
    return false;
  }

  void WriteFrame(const uint8_t* rgb) {
    if (segments_) {
      if (!segments_->Write(rgb)) {
        failed_ = true;
        return;
      }
    } else if (!Send(pipe_, rgb, FrameBytes)) {
      return;
    }
    ++written_;
    SendAudio(uint64_t(written_) * rate_ / fps_);
  }

  void Silence(uint64_t frames) {
    const std::vector<int16_t> zero(size_t(4096) * channels_, 0);
    while (frames > 0 && !failed_) {
      const uint64_t n = std::min<uint64_t>(frames, 4096);
      Place(zero.data(), n);
      frames -= n;
    }
  }

  // Pads or cuts the sound to the video's length and ends the sound's encoder's input.
  void CloseAudio() {
    if (rate_ == 0) {  // no sound at all: a silent track of the run's length
      rate_ = 44100;
      channels_ = 2;
    }
    if (audioPid_ < 0 && !failed_ && !StartAudio()) return;
    const uint64_t want = uint64_t(written_) * rate_ / fps_;
    if (audioFrames_ < want) Silence(want - audioFrames_);
    SendAudio(want);  // a longer tail is left out
    held_.clear();
    if (audioPipe_ >= 0) {
      close(audioPipe_);
      audioPipe_ = -1;
    }
  }

  // Stops a running ffmpeg and removes every temporary file.
  void Cleanup() {
    if (pipe_ >= 0) {
      close(pipe_);
      pipe_ = -1;
    }
    if (audioPipe_ >= 0) {
      close(audioPipe_);
      audioPipe_ = -1;
    }
    if (segments_) segments_->Abort();
    for (pid_t* pid : {&pid_, &audioPid_}) {
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        Wait(*pid);
        *pid = -1;
      }
    }
    for (const std::string* p : {&videoTemp_, &audioTemp_}) Remove(*p);
    if (!stream_) Remove(muxTemp_);
    complete_ = false;
  }

  std::string final_, target_, container_, videoTemp_, audioTemp_, muxTemp_, ffmpeg_, ffprobe_;
  Log log_, audioLog_;  // the picture's and the sound's encoders' messages
  bool stream_ = false;    // the target is a FIFO or a device: the muxing pass writes it directly
  int outFd_ = -1;         // the target is a descriptor: the muxing pass writes into this duplicate
  bool complete_ = false;  // muxed and synced under the temporary name
  uint32_t fps_;
  bool realTime_;
  bool archive_;  // lossless 320 x 200 picture and lossless sound
  pid_t pid_ = -1, audioPid_ = -1;  // the picture's and the sound's encoders
  int pipe_ = -1, audioPipe_ = -1;
  std::unique_ptr<SegmentEncoder> segments_;  // in place of the picture's one encoder and pipe
  std::mutex mutex_;  // the sound may come from the audio device's thread
  bool failed_ = false, finished_ = false;
  bool haveOrigin_ = false;
  double t0_ = 0;
  int64_t written_ = 0;  // video frames sent
  std::vector<uint8_t> last_;
  uint32_t rate_ = 0;
  uint8_t channels_ = 0;
  uint64_t audioFrames_ = 0;  // sound frames placed
  uint64_t sentFrames_ = 0;   // of those, sent to the encoder
  std::vector<int16_t> held_;  // placed, not yet sent
  std::vector<int16_t> pending_;
  double pendingEnd_ = 0;
};

}  // namespace

std::unique_ptr<Recorder> MakeVideoRecorder(const VideoSettings& options) {
  return std::make_unique<VideoRecorder>(options);
}

}  // namespace host::output
