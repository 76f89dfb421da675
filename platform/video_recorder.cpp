// Video recording through ffmpeg: the frames go down a pipe as raw 320 x 200 RGB at the run's
// frame rate and are encoded (H.264, scaled by nearest neighbour to a 4:3 picture) into a
// temporary file; the sound is kept in a temporary WAV placed on the same clock as the frames. At
// the end a second ffmpeg muxes both (AAC sound) into a temporary name beside the target (a
// symbolic link's target), synced and renamed only when complete, so a failed or interrupted
// recording never leaves a file under the final name. A Matroska file can go straight into a FIFO
// or a device; an MP4 needs a seekable file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/output.h"
#include "platform/recorder.h"
#include "platform/timer.h"
#include "platform/video.h"

extern char** environ;

namespace platform::frame {
namespace {

namespace fs = std::filesystem;

constexpr size_t FrameBytes = 320 * 200 * 3;

// The last line ffmpeg wrote to its log (its error message), or a fallback.
std::string LastLine(const std::string& log, const std::string& fallback) {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  while (!last.empty() && (last.back() == '\r' || last.back() == ' ')) last.pop_back();
  return last.empty() ? fallback : last;
}

// Starts ffmpeg with the given arguments; stdin from `inFd` (-1: /dev/null), stderr to `log`.
pid_t Spawn(const std::string& ffmpeg, const std::vector<std::string>& args, int inFd,
            const std::string& log) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(ffmpeg.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (inFd >= 0) posix_spawn_file_actions_adddup2(&fa, inFd, 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, ffmpeg.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for a child; true when it exited with 0. A signal that ends the run stops the child.
bool Wait(pid_t pid) {
  int status = 0;
  bool stopped = false;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
    if (!stopped && keyboard::Interrupted()) stopped = kill(pid, SIGTERM) == 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the scratch files of a recording go: beside the target, or in the temporary directory
// when the target is a stream (a FIFO or a device has no directory of its own to write in).
std::string ScratchBase(const std::string& target, bool stream) {
  const std::string tag = "." + std::to_string(getpid());
  if (!stream) return target + tag;
  return (fs::temp_directory_path() / ("q71-record" + tag)).string();
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

class VideoRecorder final : public Recorder {
 public:
  explicit VideoRecorder(const Options& o)
      : final_(o.recordFile),
        target_(output::Target(o.recordFile)),
        container_(video::Container(o.recordFile)),
        fps_(o.fps ? o.fps : 70),
        realTime_(!o.headless) {
    if (container_.empty())
      throw std::runtime_error("cannot record " + final_ + ": the name must end in .mp4 or .mkv");
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw std::runtime_error("cannot record " + final_ + ": it is a directory");
    stream_ = stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (stream_ && container_ != "matroska")
      throw std::runtime_error("cannot record " + final_ +
                               ": not a regular file (an MP4 needs a seekable file; a .mkv can be streamed)");
    const std::string base = ScratchBase(target_, stream_);
    videoTemp_ = base + ".video.part";
    audioTemp_ = base + ".audio.part";
    muxTemp_ = stream_ ? target_ : base + ".part";
    log_ = base + ".log.part";
    ffmpeg_ = video::FindFfmpeg();
    if (ffmpeg_.empty()) throw std::runtime_error("ffmpeg was not found on PATH (it is needed for --record)");
    audio_.open(audioTemp_, std::ios::binary | std::ios::trunc);
    if (!audio_) throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(errno));
    audio_.write(std::string(44, '\0').data(), 44);  // header written at the end
    std::signal(SIGPIPE, SIG_IGN);                   // a dead ffmpeg shows as a failed write
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot start ffmpeg: no pipe");
    const std::vector<std::string> args =
        video::EncodeArgs(fps_, o.recordWidth, o.recordHeight, realTime_, videoTemp_);
    pid_ = Spawn(ffmpeg_, args, fds[0], log_);
    close(fds[0]);
    pipe_ = fds[1];
    if (pid_ < 0) {
      Cleanup();
      throw std::runtime_error("cannot start " + ffmpeg_);
    }
    last_.assign(FrameBytes, 0);  // slots before the first picture are black
  }

  ~VideoRecorder() override { Cleanup(); }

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
    const bool encoded = Wait(pid_);
    pid_ = -1;
    if (failed_ || !encoded) {
      const std::string why = !soundError_.empty() ? soundError_ : LastLine(log_, "ffmpeg stopped with an error");
      Cleanup();
      throw std::runtime_error("recording " + final_ + " failed: " + why);
    }
    PlacePending();
    if (!CloseAudio()) {
      Cleanup();
      throw std::runtime_error("recording " + final_ + " failed: " +
                               (soundError_.empty() ? "cannot write the sound" : soundError_));
    }
    const pid_t mux = Spawn(ffmpeg_, video::MuxArgs(videoTemp_, audioTemp_, container_, muxTemp_), -1, log_);
    if (mux < 0 || !Wait(mux)) {
      const std::string why = LastLine(log_, "ffmpeg stopped with an error");
      Cleanup();
      throw std::runtime_error("recording " + final_ + " failed: " + why);
    }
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
      const std::string dir = fs::path(target_).parent_path().string();
      const int d = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d >= 0) {
        (void)fsync(d);
        close(d);
      }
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
    audio_.write(reinterpret_cast<const char*>(pending_.data() + size_t(skip) * channels_),
                 std::streamsize(frames - skip) * channels_ * 2);
    audioFrames_ += uint64_t(frames - skip);
    pending_.clear();
    CheckSound();
  }

  // A failed write of the scratch sound file ends the run; Complete reports it.
  void CheckSound() {
    if (audio_ || !soundError_.empty()) return;
    soundError_ = std::string("cannot write the sound: ") + std::strerror(errno ? errno : EIO);
    failed_ = true;
    keyboard::RequestQuit(2);
  }

  void WriteFrame(const uint8_t* rgb) {
    size_t done = 0;
    while (done < FrameBytes) {
      const ssize_t n = write(pipe_, rgb + done, FrameBytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;              // ffmpeg has gone: end the run, Finish reports why
        keyboard::RequestQuit(2);
        return;
      }
      done += size_t(n);
    }
    ++written_;
  }

  void Silence(uint64_t frames) {
    const std::vector<char> zero(size_t(4096) * channels_ * 2, 0);
    while (frames > 0) {
      const uint64_t n = std::min<uint64_t>(frames, 4096);
      audio_.write(zero.data(), std::streamsize(n * channels_ * 2));
      audioFrames_ += n;
      frames -= n;
    }
    CheckSound();
  }

  // Pads or cuts the sound to the video's length and writes the WAV header.
  bool CloseAudio() {
    if (rate_ == 0) {  // no sound at all: a silent track of the run's length
      rate_ = 44100;
      channels_ = 2;
    }
    const uint64_t want = uint64_t(written_) * rate_ / fps_;
    if (audioFrames_ < want) Silence(want - audioFrames_);
    const uint64_t bytes = std::min<uint64_t>(want * channels_ * 2, 0xFFFFFFD0u);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                     16,  0,   0,   0,   1, 0, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0,
                     0,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    auto put32 = [&](int at, uint32_t v) {
      for (int k = 0; k < 4; ++k) h[at + k] = uint8_t(v >> (8 * k));
    };
    put32(4, uint32_t(36 + bytes));
    h[22] = channels_;
    put32(24, rate_);
    put32(28, rate_ * channels_ * 2);
    h[32] = uint8_t(channels_ * 2);
    put32(40, uint32_t(bytes));  // a longer tail is left out by the header
    audio_.seekp(0);
    audio_.write(reinterpret_cast<const char*>(h), 44);
    audio_.close();
    return !audio_.fail();
  }

  // Stops a running ffmpeg and removes every temporary file.
  void Cleanup() {
    if (pipe_ >= 0) {
      close(pipe_);
      pipe_ = -1;
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait(pid_);
      pid_ = -1;
    }
    if (audio_.is_open()) audio_.close();
    for (const std::string* p : {&videoTemp_, &audioTemp_, &log_}) Remove(*p);
    if (!stream_) Remove(muxTemp_);
    complete_ = false;
  }

  std::string final_, target_, container_, videoTemp_, audioTemp_, muxTemp_, log_, ffmpeg_;
  bool stream_ = false;    // the target is a FIFO or a device: the muxing pass writes it directly
  bool complete_ = false;  // muxed and synced under the temporary name
  std::string soundError_;
  uint32_t fps_;
  bool realTime_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::mutex mutex_;  // the sound may come from the audio device's thread
  bool failed_ = false, finished_ = false;
  bool haveOrigin_ = false;
  double t0_ = 0;
  int64_t written_ = 0;  // video frames sent
  std::vector<uint8_t> last_;
  std::ofstream audio_;
  uint32_t rate_ = 0;
  uint8_t channels_ = 0;
  uint64_t audioFrames_ = 0;  // sound frames written
  std::vector<int16_t> pending_;
  double pendingEnd_ = 0;
};

}  // namespace

std::unique_ptr<Recorder> MakeVideoRecorder(const Options& options) {
  return std::make_unique<VideoRecorder>(options);
}

}  // namespace platform::frame
