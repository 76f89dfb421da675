// Video recording through ffmpeg: the frames go down a pipe as raw 320 x 200 RGB at the run's
// frame rate and are encoded (H.264, scaled by nearest neighbour to a 4:3 picture; for an
// archive, kept as they are without loss, with FLAC for the sound) into a
// temporary file (a run nobody watches spools them and encodes pieces side by side); the sound,
// placed on the same clock as the frames, goes down a second pipe to a second ffmpeg that encodes
// it (AAC) at the same time (an archive into a file: its join, from the run's start, takes the
// sound raw and the pieces as they are encoded). At the end a third ffmpeg copies both into a
// temporary name beside the target (a symbolic link's target), synced and renamed only when
// complete, so a failed or interrupted recording never leaves a file under the final name. A Matroska file can go straight
// into a FIFO or a device; an MP4 needs a seekable file.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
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

// The sound on its way to a join that runs beside the run: held here while the join waits for a
// piece (it reads no sound then), so the run never waits for the join. Holds at most what the
// run made ahead of the encoders (some 25 MB of samples for the whole show).
class SoundFeed {
 public:
  explicit SoundFeed(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~SoundFeed() {
    End();
    Wait();
  }
  SoundFeed(const SoundFeed&) = delete;
  SoundFeed& operator=(const SoundFeed&) = delete;

  // Queues the bytes; false once a write failed (the join ended).
  bool Push(const uint8_t* p, size_t n) {
    if (failed_) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.insert(queue_.end(), p, p + n);
    more_.notify_one();
    return true;
  }
  // No more bytes: the pipe is closed once the queue is written.
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    more_.notify_one();
  }
  // Waits until the queue is written (or a write failed); true when it was.
  bool Wait() {
    if (thread_.joinable()) thread_.join();
    return !failed_;
  }

 private:
  void Run() {
    std::vector<uint8_t> out;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        more_.wait(lock, [this] { return !queue_.empty() || ended_; });
        if (queue_.empty()) break;
        out.swap(queue_);
      }
      if (process::WriteAll(fd_, out.data(), out.size()) != 0) {
        failed_ = true;
        platform::RequestQuit(2);
        break;
      }
      out.clear();
    }
    process::Close(fd_);
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<uint8_t> queue_;
  bool ended_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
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
      // An archive into a file is joined while the run goes on, from a list of as many pieces as
      // the whole run makes and an eighth more (the last one listed takes the rest, if any); its
      // last three pieces' frames are in six.
      earlyJoin_ = archive_ && !stream_ && process::HasFifos();
      if (earlyJoin_) {
        const int64_t frames = PlannedFrames(Plan(o)), perPiece = std::max<uint32_t>(1, o.framesAPiece);
        listed_ = size_t((frames + frames / 8) / perPiece) + 6;
        segments_->CapPieces(listed_);
        segments_->TaperFrom(frames - 3 * perPiece);
      }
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
    if (audioPid_ < 0 && !sound_ && !StartAudio()) return;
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
    if (earlyJoin_) {
      FinishJoin(fail);
      return;
    }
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
  // The join begun with the run (StartJoin): once every piece is closed and the sound ended, it
  // ends when its last pieces are in.
  template <class Fail>
  void FinishJoin(const Fail& fail) {
    if (!segments_->CloseAll()) fail(segments_->Error());
    if (muxer_ < 0) fail(joinError_);
    if (written_ == 0) fail("the run made no frame");
    joiner_.join();
    if (!joined_) {
      const std::string why = joinError_.empty() ? segments_->Error() : joinError_;
      fail(why.empty() ? "interrupted" : why);
    }
    sound_->Wait();
    const int muxStatus = process::WaitStatus(muxer_);
    muxer_ = -1;
    if (!process::Succeeded(muxStatus)) fail(ffmpeg::Reason(joinLog_, muxStatus));
    if (!segments_->Finish()) fail(segments_->Error());
    CheckAndSync(fail);
  }

  // Starts the join of an archive with its run (the sound's format is known): the pieces listed
  // by FIFOs, the sound fed raw; the pieces go in on a thread of their own as they count.
  bool StartJoin() {
    for (size_t k = 0; k < listed_; ++k) fifos_.push_back(joinBase_ + ".seg" + std::to_string(k) + ".join.part");
    int fds[2] = {-1, -1};
    if (const int error = process::MakeFifo(fifos_[0]))
      joinError_ = "cannot make " + fifos_[0] + ": " + std::strerror(error);
    else if (!video::WriteConcatList(joinList_, fifos_))
      joinError_ = "cannot write " + joinList_;
    else if (!process::Pipe(fds))
      joinError_ = "cannot start ffmpeg: no pipe";
    else if ((muxer_ = process::Spawn(ffmpeg_, video::ArchiveJoinArgs(joinList_, rate_, channels_, muxTemp_), fds[0],
                                      joinLog_.Fd())) < 0)
      joinError_ = "cannot start " + ffmpeg_;
    process::Close(fds[0]);
    if (muxer_ < 0) {
      process::Close(fds[1]);
      failed_ = true;
      platform::RequestQuit(2);
      return false;
    }
    sound_ = std::make_unique<SoundFeed>(fds[1]);
    joiner_ = std::thread([this] { JoinPieces(); });
    return true;
  }

  // The join's side of the pieces: each, once it counts, copied into its FIFO (then removed);
  // the FIFO after it made first, so the join finds it when it has read this one. When the run
  // made fewer pieces than listed, the next FIFO closed empty ends the join's pictures there.
  void JoinPieces() {
    const process::Pid join = muxer_;
    for (size_t k = 0; k < fifos_.size(); ++k) {
      if (k + 1 < fifos_.size())
        if (const int error = process::MakeFifo(fifos_[k + 1])) {
          joinError_ = "cannot make " + fifos_[k + 1] + ": " + std::strerror(error);
          platform::RequestQuit(2);
          return;
        }
      const SegmentEncoder::Next next = segments_->WaitNext(k);
      if (next == SegmentEncoder::Next::Failed) return;
      int fd = process::OpenFifoForWriting(fifos_[k], join);
      if (fd < 0) break;  // the join ended early: its status says why
      if (next == SegmentEncoder::Next::End) {
        process::Close(fd);
        break;
      }
      const std::string piece = segments_->Piece(k);
      const int error = process::CopyInto(piece, fd);
      process::Close(fd);
      if (error != 0 && error != EPIPE) {
        joinError_ = "cannot read " + piece + ": " + std::strerror(error);
        platform::RequestQuit(2);
        return;
      }
      output::Remove(piece);
    }
    joined_ = true;
  }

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
  // What the recording records, for the room it needs and the pieces of its join.
  RoomPlan Plan(const VideoSettings& o) const {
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
    return plan;
  }

  // Refuses the recording before the run when the disk that takes its files has not the room it
  // needs at most beside what the other recordings of the run claimed there; else claims it.
  void ClaimRoom(const VideoSettings& o, const std::string& base) {
    const uint64_t need = RoomNeeded(Plan(o));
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
    if (earlyJoin_) return StartJoin();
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
    if ((audioPipe_ < 0 && !sound_) || limit <= sentFrames_) return;
    const uint64_t n = std::min<uint64_t>(limit - sentFrames_, held_.size() / channels_);
    if (n == 0) return;
    const auto* p = reinterpret_cast<const uint8_t*>(held_.data());
    const size_t bytes = size_t(n) * channels_ * 2;
    if (sound_ ? !sound_->Push(p, bytes) : !Send(audioPipe_, p, bytes)) {
      failed_ = true;
      return;
    }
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
    if (audioPid_ < 0 && !sound_ && !failed_ && !StartAudio()) return;
    const uint64_t want = uint64_t(written_) * rate_ / fps_;
    if (audioFrames_ < want) Silence(want - audioFrames_);
    SendAudio(want);  // a longer tail is left out
    held_.clear();
    process::Close(audioPipe_);
    if (sound_) sound_->End();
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
    if (muxer_ > 0) process::Kill(muxer_);  // a join left half done: its file is removed below
    if (joiner_.joinable()) joiner_.join();   // it sees the join's end (or the pieces' abandon)
    sound_.reset();                           // its writes fail once the join is gone
    if (muxer_ > 0) {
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
  bool earlyJoin_ = false;        // an archive into a file: joined from the run's start on
  size_t listed_ = 0;             // the pieces that join lists
  ffmpeg::Log joinLog_;           // its messages
  std::unique_ptr<SoundFeed> sound_;  // the sound on its way to it
  std::thread joiner_;            // the pieces on their way to it (JoinPieces)
  bool joined_ = false;           // every piece went in (or the join ended early)
  std::string joinError_;         // why the pieces did not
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
