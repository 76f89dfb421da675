// Video recording through ffmpeg: the frames go down a pipe as raw 320 x 200 RGB at the run's
// frame rate and are encoded (H.264, scaled by nearest neighbour to a 4:3 picture; for an
// archive, kept as they are without loss, with FLAC for the sound) into a
// temporary file (a run nobody watches spools them and encodes pieces side by side); the sound,
// placed on the same clock as the frames, goes down a second pipe to a second ffmpeg that encodes
// it (AAC) at the same time. At the end a third ffmpeg copies both into a temporary name beside
// the target (a symbolic link's target), synced and renamed only when complete, so a failed or
// interrupted recording never leaves a file under the final name. A Matroska file can go straight
// into a FIFO or a device; an MP4 needs a seekable file.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/output/ffmpeg.h"
#include "host/output/output.h"
#include "host/output/picture.h"
#include "host/output/process.h"
#include "host/output/recorder.h"
#include "host/output/segment_encoder.h"
#include "host/output/space.h"
#include "host/output/video.h"
#include "platform/quit.h"
#include "platform/timer.h"

namespace host::output {
namespace timer = platform::timer;

namespace {

namespace fs = std::filesystem;

constexpr size_t FrameBytes = 320 * 200 * 3;

// Where the scratch files of a recording go: beside the target, or in the temporary directory
// when the target is a stream (a FIFO or a device has no directory of its own to write in).
std::string ScratchBase(const std::string& target, bool stream) {
  return output::TempStem(stream ? (fs::temp_directory_path() / "q71-record").string() : target);
}

// The room a recording of this process claimed on the disk that takes its files, until it ends:
// the next recording on that disk needs its own room beside it.
class RoomClaim {
 public:
  RoomClaim() = default;
  ~RoomClaim() {
    std::lock_guard<std::mutex> lock(Mutex());
    std::erase_if(All(), [this](const RoomClaim* c) { return c == this; });
  }
  RoomClaim(const RoomClaim&) = delete;
  RoomClaim& operator=(const RoomClaim&) = delete;
  void Take(uint64_t disk, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(Mutex());
    disk_ = disk;
    bytes_ = bytes;
    All().push_back(this);
  }
  // The bytes claimed on `disk`.
  static uint64_t On(uint64_t disk) {
    std::lock_guard<std::mutex> lock(Mutex());
    uint64_t sum = 0;
    for (const RoomClaim* c : All()) sum += c->disk_ == disk ? c->bytes_ : 0;
    return sum;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<const RoomClaim*>& All() {
    static std::vector<const RoomClaim*> all;
    return all;
  }
  uint64_t disk_ = 0, bytes_ = 0;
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
    const int descriptor = output::Descriptor(o.file);  // written as a stream to the descriptor
    const output::Kind kind = output::KindOf(target_);
    if (descriptor < 0 && kind == output::Kind::Directory)
      throw std::runtime_error("cannot record " + final_ + ": it is a directory");
    stream_ = descriptor >= 0 || (kind != output::Kind::None && kind != output::Kind::Regular);
    if (stream_ && container_ != "matroska")
      throw std::runtime_error("cannot record " + final_ +
                               ": not a regular file (an MP4 needs a seekable file; a .mkv can be streamed)");
    if (descriptor >= 0 && (outFd_ = output::OpenDescriptor(descriptor)) < 0)
      throw std::runtime_error("cannot record " + final_ + ": " + std::strerror(errno));
    const std::string base = ScratchBase(target_, stream_);
    output::RemoveStale(output::DirectoryOf(base));
    videoTemp_ = base + ".video.part";
    joinBase_ = base;
    joinList_ = base + ".join.list.part";
    audioTemp_ = base + ".audio.part";
    muxTemp_ = outFd_ >= 0 ? "" : stream_ ? target_ : base + ".part";  // empty: into outFd_
    ffmpeg_ = video::FindFfmpeg();
    const char* option = archive_ ? "--archive" : "--record";
    if (ffmpeg_.empty()) throw std::runtime_error(video::NotFound("ffmpeg", option));
    ffprobe_ = video::FindFfprobe(ffmpeg_);
    if (ffprobe_.empty()) throw std::runtime_error(video::NotFound("ffprobe", option));
    {  // the directory must take files before ffmpeg is started
      int fd = process::CreateForWriting(audioTemp_);
      if (fd < 0) throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(errno));
      process::Close(fd);
    }
    process::IgnoreBrokenPipes();  // a dead ffmpeg shows as a failed write
    last_.assign(FrameBytes, 0);  // slots before the first picture are black
    ClaimRoom(o, base);
    if (!realTime_) {  // nobody watches: the pieces of the timeline are encoded side by side
      // An archive's pieces are not counted one by one when its joined file is (every frame,
      // by CheckAndSync): a piece short of frames shows there, and the encoders keep the cores
      // the checks took (one ffprobe a piece). A stream cannot be read back.
      segments_ = std::make_unique<SegmentEncoder>(ffmpeg_, ffprobe_, base, fps_, o.width, o.height, o.framesAPiece,
                                                   archive_, !archive_ || stream_);
      return;
    }
    int fds[2];
    if (!process::Pipe(fds)) {
      Cleanup();
      throw std::runtime_error("cannot start ffmpeg: no pipe");
    }
    const std::vector<std::string> args = archive_ ? video::ArchiveArgs(fps_, videoTemp_)
                                                   : video::EncodeArgs(fps_, o.width, o.height, realTime_, videoTemp_);
    pid_ = process::Spawn(ffmpeg_, args, fds[0], log_.Fd());
    process::Close(fds[0]);
    pipe_ = fds[1];
    if (pid_ < 0) {
      Cleanup();
      throw std::runtime_error("cannot start " + ffmpeg_);
    }
  }

  ~VideoRecorder() override {
    Cleanup();
    process::Close(outFd_);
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
    while (written_ < slot && !failed_) WriteFrame();  // the slots passed: the last picture again
    lastIndexed_ = segments_ && info.indexed;
    if (lastIndexed_) {  // spooled as the machine holds it: indices and palette
      const uint8_t* picture = archive_ && info.madePicture ? info.madePicture : info.picture;
      const uint8_t* dac = archive_ && info.madePicture ? info.madeDac : info.dac;
      if (picture) {
        std::memcpy(lastPicture_.data(), picture, lastPicture_.size());
        for (size_t i = 0; i < lastPalette_.size(); ++i) lastPalette_[i] = picture::Widen(dac[i]);
      } else {  // text mode: black
        std::fill(lastPicture_.begin(), lastPicture_.end(), uint8_t(0));
        std::fill(lastPalette_.begin(), lastPalette_.end(), uint8_t(0));
      }
    } else {
      std::memcpy(last_.data(), archive_ && info.madeRgb ? info.madeRgb : info.rgb, FrameBytes);
    }
    WriteFrame();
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
    process::Close(pipe_);
    PlacePending();
    CloseAudio();  // the sound's encoder finishes while the picture's does
    auto fail = [&](const std::string& why) {
      Cleanup();
      throw std::runtime_error("recording " + final_ + " failed: " + why);
    };
    if (segments_ && archive_ && process::HasFifos()) {  // the pieces joined as they come
      JoinWhileEncoding(fail);
      return;
    }
    const int videoStatus = segments_ ? (segments_->Finish() ? 0 : -1) : process::WaitStatus(pid_);
    pid_ = -1;
    const int soundStatus = audioPid_ > 0 ? process::WaitStatus(audioPid_) : -1;
    audioPid_ = -1;
    if (failed_ || !process::Succeeded(videoStatus) || !process::Succeeded(soundStatus)) {
      std::string why = segments_ ? segments_->Error() : std::string();
      if (why.empty())
        why = !process::Succeeded(videoStatus) ? ffmpeg::Reason(log_, videoStatus) : ffmpeg::Reason(audioLog_, soundStatus);
      fail(why);
    }
    if (written_ == 0) fail("the run made no frame");
    ffmpeg::Log log;
    const std::vector<std::string> mux = segments_ ? video::MuxArgs(segments_->List(), audioTemp_, container_, muxTemp_, true)
                                                   : video::MuxArgs(videoTemp_, audioTemp_, container_, muxTemp_);
    const process::Pid muxer = process::Spawn(ffmpeg_, mux, -1, log.Fd(), outFd_);
    const int muxStatus = muxer < 0 ? -1 : process::WaitStatus(muxer);
    if (!process::Succeeded(muxStatus)) fail(ffmpeg::Reason(log, muxStatus));
    CheckAndSync(fail);
  }

 private:
  // The last pass of a run nobody watches, begun while its last pieces are still encoded: the
  // join reads each piece through a FIFO of its own, which it opens when it reaches it, and each
  // piece goes in once encoded and checked whole (then it is removed). The same file as a join
  // of the finished pieces.
  template <class Fail>
  void JoinWhileEncoding(const Fail& fail) {
    if (!segments_->CloseAll()) fail(segments_->Error());
    const int soundStatus = audioPid_ > 0 ? process::WaitStatus(audioPid_) : -1;
    audioPid_ = -1;
    if (failed_ || !process::Succeeded(soundStatus)) {
      std::string why = segments_->Error();
      fail(why.empty() ? ffmpeg::Reason(audioLog_, soundStatus) : why);
    }
    if (written_ == 0) fail("the run made no frame");
    const size_t pieces = segments_->Pieces();
    for (size_t k = 0; k < pieces; ++k) {
      fifos_.push_back(joinBase_ + ".seg" + std::to_string(k) + ".join.part");
      if (const int error = process::MakeFifo(fifos_.back()))
        fail("cannot make " + fifos_.back() + ": " + std::strerror(error));
    }
    if (!video::WriteConcatList(joinList_, fifos_)) fail("cannot write " + joinList_);
    ffmpeg::Log log;
    const std::vector<std::string> mux = video::MuxArgs(joinList_, audioTemp_, container_, muxTemp_, true);
    muxer_ = process::Spawn(ffmpeg_, mux, -1, log.Fd(), outFd_);
    if (muxer_ < 0) fail("cannot start " + ffmpeg_);
    for (size_t k = 0; k < pieces; ++k) {
      if (!segments_->WaitWhole(k)) {
        std::string why = segments_->Error();
        fail(why.empty() ? "interrupted" : why);
      }
      int fd = process::OpenFifoForWriting(fifos_[k], muxer_);
      if (fd < 0) break;  // the join ended early: its status says why
      const std::string piece = segments_->Piece(k);
      const int error = process::CopyInto(piece, fd);
      process::Close(fd);
      if (error != 0 && error != EPIPE) fail("cannot read " + piece + ": " + std::strerror(error));
      output::Remove(piece);
    }
    const int muxStatus = process::WaitStatus(muxer_);
    muxer_ = -1;
    if (!process::Succeeded(muxStatus)) fail(ffmpeg::Reason(log, muxStatus));
    if (!segments_->Finish()) fail(segments_->Error());
    CheckAndSync(fail);
  }

  // The finished file checked whole and synced under its temporary name (the two at once: the
  // check reads the file from memory while the disk takes it).
  template <class Fail>
  void CheckAndSync(const Fail& fail) {
    const double seconds = double(written_) / fps_;
    int syncError = 0;
    std::jthread sync;
    // on the disk before it takes the target's place
    if (!stream_) sync = std::jthread([&] { syncError = output::SyncFile(muxTemp_); });
    // The finished file counts only when whole: its index, every frame and the whole sound
    // (ffmpeg can end well on a full disk without them). A stream cannot be read back: its sound
    // is checked in its own part.
    const std::string why = stream_ ? ffmpeg::Whole(ffprobe_, audioTemp_, -1, seconds)
                                    : ffmpeg::Whole(ffprobe_, muxTemp_, written_, seconds);
    if (sync.joinable()) sync.join();
    if (!why.empty()) fail(why);
    if (syncError) {
      Cleanup();
      throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(syncError));
    }
    complete_ = true;
  }

 public:
  void Commit() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!complete_) return;
    complete_ = false;
    if (!stream_) {
      if (const int error = output::PutInPlace(muxTemp_, target_)) {
        Cleanup();
        throw std::runtime_error("cannot write " + final_ + ": " + std::strerror(error));
      }
      muxTemp_.clear();  // in place: not a temporary any more
      output::SyncDirectoryOf(target_);
    }
    Cleanup();
  }

 private:
  // Refuses the recording before the run when the disk that takes its files has not the room it
  // needs at most beside what the other recordings of the run claimed there; else claims it.
  void ClaimRoom(const VideoSettings& o, const std::string& base) {
    RoomPlan plan;
    plan.startScene = o.startScene;
    plan.fps = fps_;
    plan.archive = archive_;
    plan.realTime = realTime_;
    plan.stream = stream_;
    plan.width = o.width;
    plan.height = o.height;
    plan.encoders = SegmentEncoder::Encoders(archive_);
    plan.framesAPiece = o.framesAPiece;
    const uint64_t need = RoomNeeded(plan);
    const std::string dir = output::DirectoryOf(base);
    const std::optional<uint64_t> disk = output::FileSystemOf(dir);
    const std::optional<uint64_t> free = output::FreeBytes(dir);
    if (!disk || !free) return;
    const uint64_t others = RoomClaim::On(*disk);
    if (*free < need + others) {
      Cleanup();
      throw std::runtime_error("cannot record " + final_ + ": it needs about " + std::to_string((need >> 20) + 1) +
                               " MB in " + dir + (others ? " beside the other recording's " +
                                                               std::to_string((others >> 20) + 1) + " MB"
                                                         : std::string()) +
                               ", " + std::to_string(*free >> 20) + " MB free");
    }
    room_.Take(*disk, need);
  }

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
    if (!process::Pipe(fds)) {
      failed_ = true;
      platform::RequestQuit(2);
      return false;
    }
    audioPid_ = process::Spawn(ffmpeg_, video::AudioArgs(rate_, channels_, audioTemp_, archive_), fds[0], audioLog_.Fd());
    process::Close(fds[0]);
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
    if (process::WriteAll(fd, p, bytes) == 0) return true;
    failed_ = true;
    platform::RequestQuit(2);
    return false;
  }

  // Writes the last picture once more (black before the first).
  void WriteFrame() {
    if (segments_) {
      const bool ok = lastIndexed_ ? segments_->Write(lastPicture_.data(), lastPalette_.data())
                                   : segments_->Write(last_.data());
      if (!ok) {
        failed_ = true;
        return;
      }
    } else if (!Send(pipe_, last_.data(), FrameBytes)) {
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
    process::Close(audioPipe_);
  }

  // Stops a running ffmpeg and removes every temporary file.
  void Cleanup() {
    process::Close(pipe_);
    process::Close(audioPipe_);
    if (segments_) segments_->Abort();
    for (process::Pid* pid : {&pid_, &audioPid_}) {
      if (*pid > 0) {
        process::Terminate(*pid);
        process::Wait(*pid);
        *pid = -1;
      }
    }
    if (muxer_ > 0) {  // a join left half done: its file is removed below
      process::Kill(muxer_);
      process::Wait(muxer_);
      muxer_ = -1;
    }
    for (const std::string& f : fifos_) output::Remove(f);
    fifos_.clear();
    output::Remove(joinList_);
    for (const std::string* p : {&videoTemp_, &audioTemp_}) output::Remove(*p);
    if (!stream_) output::Remove(muxTemp_);
    complete_ = false;
  }

  std::string final_, target_, container_, videoTemp_, audioTemp_, muxTemp_, ffmpeg_, ffprobe_;
  ffmpeg::Log log_, audioLog_;  // the picture's and the sound's encoders' messages
  bool stream_ = false;    // the target is a FIFO or a device: the muxing pass writes it directly
  int outFd_ = -1;         // the target is a descriptor: the muxing pass writes into this duplicate
  bool complete_ = false;  // muxed and synced under the temporary name
  uint32_t fps_;
  bool realTime_;
  bool archive_;  // lossless 320 x 200 picture and lossless sound
  process::Pid pid_ = -1, audioPid_ = -1;  // the picture's and the sound's encoders
  int pipe_ = -1, audioPipe_ = -1;
  std::unique_ptr<SegmentEncoder> segments_;  // in place of the picture's one encoder and pipe
  std::string joinBase_, joinList_;  // the join while pieces encode: its FIFOs' stem and list
  std::vector<std::string> fifos_;
  process::Pid muxer_ = -1;
  RoomClaim room_;  // on the disk that takes the files, given up with the recorder
  std::mutex mutex_;  // the sound may come from the audio device's thread
  bool failed_ = false, finished_ = false;
  bool haveOrigin_ = false;
  double t0_ = 0;
  int64_t written_ = 0;  // video frames sent
  std::vector<uint8_t> last_;  // the last picture as RGB, or
  bool lastIndexed_ = false;   // as indices and their palette (8-bit RGB)
  std::vector<uint8_t> lastPicture_ = std::vector<uint8_t>(320 * 200);
  std::array<uint8_t, 768> lastPalette_{};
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
