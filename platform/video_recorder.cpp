// Video recording through ffmpeg: the frames go down a pipe as raw 320 x 200 RGB at the run's
// frame rate and are encoded (H.264, scaled by nearest neighbour to a 4:3 picture) into a
// temporary file; the sound, placed on the same clock as the frames, goes down a second pipe to
// a second ffmpeg that encodes it (AAC) at the same time. At the end a third ffmpeg copies both
// into a temporary name that is renamed only when complete, so a failed recording never leaves a
// file under the final name.
#include <fcntl.h>
#include <spawn.h>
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

// Waits for a child; true when it exited with 0.
bool Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

class VideoRecorder final : public Recorder {
 public:
  explicit VideoRecorder(const Options& o)
      : final_(o.recordFile),
        container_(video::Container(o.recordFile)),
        videoTemp_(o.recordFile + ".video.part"),
        audioTemp_(o.recordFile + ".audio.part"),
        muxTemp_(o.recordFile + ".part"),
        log_(o.recordFile + ".log.part"),
        audioLog_(o.recordFile + ".audio.log.part"),
        fps_(o.fps ? o.fps : 70),
        realTime_(!o.headless) {
    if (container_.empty())
      throw std::runtime_error("cannot record " + final_ + ": the name must end in .mp4 or .mkv");
    ffmpeg_ = video::FindFfmpeg();
    if (ffmpeg_.empty()) throw std::runtime_error("ffmpeg was not found on PATH (it is needed for --record)");
    {  // the directory must take files before ffmpeg is started
      std::ofstream probe(log_, std::ios::trunc);
      if (!probe) throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(errno));
    }
    std::signal(SIGPIPE, SIG_IGN);                   // a dead ffmpeg shows as a failed write
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      Cleanup();
      throw std::runtime_error("cannot start ffmpeg: no pipe");
    }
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
    if (audioPid_ < 0 && !StartAudio()) return;
    // Sound handed over at one clock time is one batch that ends at that time (the music may
    // come in several pieces at once); it is placed when the batch is complete.
    const double now = timer::Seconds();
    if (!pending_.empty() && now != pendingEnd_) PlacePending();
    pending_.insert(pending_.end(), samples, samples + size_t(frames) * channels);
    pendingEnd_ = now;
  }

  void Finish() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    close(pipe_);
    pipe_ = -1;
    PlacePending();
    CloseAudio();  // the sound's encoder finishes while the picture's does
    const bool encoded = Wait(pid_);
    pid_ = -1;
    const bool soundEncoded = audioPid_ > 0 && Wait(audioPid_);
    audioPid_ = -1;
    if (failed_ || !encoded || !soundEncoded) {
      const std::string why = !encoded ? LastLine(log_, "ffmpeg stopped with an error")
                                       : LastLine(audioLog_, "ffmpeg stopped with an error");
      Cleanup();
      throw std::runtime_error("recording " + final_ + " failed: " + why);
    }
    const pid_t mux = Spawn(ffmpeg_, video::MuxArgs(videoTemp_, audioTemp_, container_, muxTemp_), -1, log_);
    if (mux < 0 || !Wait(mux)) {
      const std::string why = LastLine(log_, "ffmpeg stopped with an error");
      Cleanup();
      throw std::runtime_error("recording " + final_ + " failed: " + why);
    }
    std::error_code ec;
    fs::rename(muxTemp_, final_, ec);
    Cleanup();
    if (ec) throw std::runtime_error("cannot write " + final_ + ": " + ec.message());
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
      keyboard::RequestQuit(2);
      return false;
    }
    audioPid_ = Spawn(ffmpeg_, video::AudioArgs(rate_, channels_, audioTemp_), fds[0], audioLog_);
    close(fds[0]);
    audioPipe_ = fds[1];
    if (audioPid_ < 0) {
      failed_ = true;
      keyboard::RequestQuit(2);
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
    if (!WriteAll(audioPipe_, p, bytes)) return;
    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(n * channels_));
    sentFrames_ += n;
  }

  // Writes to an encoder's pipe; a dead encoder ends the run and Finish reports why.
  bool WriteAll(int fd, const uint8_t* p, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
      const ssize_t n = write(fd, p + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        keyboard::RequestQuit(2);
        return false;
      }
      done += size_t(n);
    }
    return true;
  }

  void WriteFrame(const uint8_t* rgb) {
    if (!WriteAll(pipe_, rgb, FrameBytes)) return;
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
    for (pid_t* pid : {&pid_, &audioPid_}) {
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        Wait(*pid);
        *pid = -1;
      }
    }
    for (const std::string* p : {&videoTemp_, &audioTemp_, &muxTemp_, &log_, &audioLog_}) Remove(*p);
  }

  std::string final_, container_, videoTemp_, audioTemp_, muxTemp_, log_, audioLog_, ffmpeg_;
  uint32_t fps_;
  bool realTime_;
  pid_t pid_ = -1, audioPid_ = -1;  // the picture's and the sound's encoders
  int pipe_ = -1, audioPipe_ = -1;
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

std::unique_ptr<Recorder> MakeVideoRecorder(const Options& options) {
  return std::make_unique<VideoRecorder>(options);
}

}  // namespace platform::frame
