// The piece encoder: frames spooled palettised into pieces, each piece fed back as RGB to an
// ffmpeg of its own, checked whole, and the pieces listed for the last pass.
#include "host/output/segment_encoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/output/ffmpeg.h"
#include "host/output/output.h"
#include "host/output/video.h"
#include "platform/quit.h"
#include "workers/workers.h"

namespace host::output {

namespace {

constexpr size_t FrameBytes = 320 * 200 * 3;

}  // namespace

SegmentEncoder::SegmentEncoder(std::string ffmpeg, std::string ffprobe, const std::string& base,
                               uint32_t fps, uint32_t width, uint32_t height, uint32_t framesAPiece,
                               bool archive, bool checkPieces)
    : ffmpeg_(std::move(ffmpeg)), ffprobe_(std::move(ffprobe)), base_(base), list_(base + ".list.part"), fps_(fps),
      width_(width), height_(height), archive_(archive), checkPieces_(checkPieces),
      perSegment_(std::max<int64_t>(1, framesAPiece)) {
  const int encoders = Encoders(archive);
  backlog_ = SpooledPieces(encoders, archive) - 1;  // closed pieces; one more is being written
  alive_ = encoders;
  for (int i = 0; i < encoders; ++i) workers_.emplace_back([this] {
    Work();
    std::lock_guard<std::mutex> lock(mutex_);
    --alive_;
    idle_.notify_all();
  });
}

// An archive's encoder takes one core (one x264 thread does the least work for a piece), at
// most eight of them, and from four cores on the run keeps one for itself; H.264 for the screen
// four cores an encoder.
int SegmentEncoder::Encoders(bool archive) {
  const int cores = workers::UsableCores();
  return archive ? std::clamp(cores >= 4 ? cores - 1 : cores, 1, 8) : std::max(1, cores / 4);
}

bool SegmentEncoder::Write(const uint8_t* rgb) {
  if (failed_) return false;
  if (spool_ >= 0 && Current().indexed) Close();  // a piece of 8-bit frames holds no other
  if (spool_ < 0) Open(false);
  if (spool_ < 0) return false;
  Pack(rgb);
  return Spool();
}

bool SegmentEncoder::Write(const uint8_t* indices, const uint8_t* palette) {
  if (failed_) return false;
  if (spool_ < 0) Open(true);
  if (spool_ < 0) return false;
  if (Current().indexed) {  // 64000 indices, then 256 native-endian ARGB words (B, G, R, A bytes)
    record_.resize(SpooledFrameBytes);
    std::memcpy(record_.data(), indices, 320 * 200);
    uint8_t* argb = &record_[320 * 200];
    for (int c = 0; c < 256; ++c) {
      argb[c * 4] = palette[c * 3 + 2];
      argb[c * 4 + 1] = palette[c * 3 + 1];
      argb[c * 4 + 2] = palette[c * 3];
      argb[c * 4 + 3] = 255;
    }
  } else {  // into a piece of RGB frames: as Pack spools a frame of 256 colours or fewer
    record_.resize(1 + 768 + 320 * 200);
    record_[0] = 0;
    std::memcpy(&record_[1], palette, 768);
    std::memcpy(&record_[1 + 768], indices, 320 * 200);
  }
  return Spool();
}

// Writes the record into the open piece's spool.
bool SegmentEncoder::Spool() {
  if (const int error = process::WriteAll(spool_, record_.data(), record_.size())) {
    Fail("cannot write " + Current().spool + ": " + std::strerror(error));
    return false;
  }
  spooled_ += int64_t(record_.size());
  ++spooledFrames_;
  if (++inSegment_ == Frames(segments_.size() - 1)) Close();
  return true;
}

// An archive's first two pieces are a quarter and a half as long: its encoders, a core each,
// start while the run has made only a few seconds, not one whole piece after another.
int64_t SegmentEncoder::Frames(size_t piece) const {
  if (maxPieces_ != 0 && piece + 1 >= maxPieces_) return INT64_MAX;  // the last piece there may be
  if (archive_ && piece < 2) return std::max<int64_t>(1, perSegment_ >> (2 - piece));
  // Half as long from pieceStart_ >= taperFrom_ on: the last pieces' encoders end closer together
  // and the join has less left to take after the last.
  return pieceStart_ >= taperFrom_ ? std::max<int64_t>(1, perSegment_ / 2) : perSegment_;
}

bool SegmentEncoder::CloseAll() {
  if (spool_ >= 0 || segments_.empty()) {
    if (spool_ < 0) Open(false);  // no frames at all: one empty piece, as a single encoder gets
    Close();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  ready_.notify_all();
  return !failed_;
}

size_t SegmentEncoder::Pieces() {
  std::lock_guard<std::mutex> lock(mutex_);
  return segments_.size();
}

std::string SegmentEncoder::Piece(size_t k) {
  std::lock_guard<std::mutex> lock(mutex_);
  return segments_[k].out;
}

bool SegmentEncoder::WaitWhole(size_t k) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!segments_[k].whole) {
    if (failed_ || stop_ || alive_ == 0 || platform::QuitSignal()) return false;
    idle_.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

SegmentEncoder::Next SegmentEncoder::WaitNext(size_t k) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (k < segments_.size() && segments_[k].whole) return Next::Piece;
    if (done_ && k >= segments_.size()) return Next::End;  // (a failure shows in Finish)
    if (failed_ || stop_ || alive_ == 0 || platform::QuitSignal()) return Next::Failed;
    idle_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

bool SegmentEncoder::Finish() {
  if (!done_) CloseAll();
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
  for (const Segment& s : segments_) output::Remove(s.spool);
  if (failed_) return false;
  std::vector<std::string> pieces;
  for (const Segment& s : segments_) pieces.push_back(s.out);
  if (!video::WriteConcatList(list_, pieces)) {
    Fail("cannot write " + list_);
    return false;
  }
  return true;
}

std::string SegmentEncoder::Error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void SegmentEncoder::Abort() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    for (process::Pid pid : running_) process::Terminate(pid);
  }
  ready_.notify_all();
  for (auto& w : workers_) w.join();
  workers_.clear();
  process::Close(spool_);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Segment& s : segments_)
    for (const std::string* p : {&s.spool, &s.out}) output::Remove(*p);
  output::Remove(list_);
}

// A spooled frame: a 0, the palette of its colours (256 x RGB) and one index a pixel, a third of
// the RGB's bytes; a frame of more than 256 colours is a 1 and its RGB.
void SegmentEncoder::Pack(const uint8_t* rgb) {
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
void SegmentEncoder::Feed(const std::string& spool, int pipe) {
  int fd = process::OpenForReading(spool);
  if (fd < 0) return;  // the encoder sees no frames and says so
  std::vector<uint8_t> packed(768 + 320 * 200), rgb(FrameBytes);
  uint8_t tag = 0;
  while (!stop_ && process::ReadAll(fd, &tag, 1)) {
    if (tag == 0) {
      if (!process::ReadAll(fd, packed.data(), packed.size())) break;
      const uint8_t* palette = packed.data();
      const uint8_t* index = packed.data() + 768;
      for (size_t p = 0; p < 320 * 200; ++p) std::memcpy(&rgb[p * 3], palette + index[p] * 3, 3);
    } else if (!process::ReadAll(fd, rgb.data(), rgb.size())) {
      break;
    }
    if (process::WriteAll(pipe, rgb.data(), rgb.size()) != 0) break;
  }
  process::Close(fd);
}

SegmentEncoder::Segment& SegmentEncoder::Current() {
  std::lock_guard<std::mutex> lock(mutex_);
  return segments_.back();
}

// Starts the next piece's spool, in the file of the piece as many pieces before whose encoder
// has read it (the spool can hold no more pieces anyway): written over, its memory serves again
// (a file made anew takes the system several times as long to write as one written over).
void SegmentEncoder::Open(bool indexed) {
  const size_t n = segments_.size(), slots = backlog_ + 1;
  const std::string name = base_ + ".seg" + std::to_string(n);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (n >= slots && !segments_[n - slots].read && !failed_ && !stop_ && !platform::QuitSignal())
      idle_.wait_for(lock, std::chrono::milliseconds(20));
    segments_.push_back({base_ + ".spool" + std::to_string(n % slots) + ".part",
                         name + (archive_ ? ".mkv.part" : ".mp4.part"), 0, indexed});
  }
  spooled_ = 0;
  pieceStart_ = spooledFrames_;
  spool_ = process::OpenForOverwriting(Current().spool);
  if (spool_ < 0) Fail("cannot write " + Current().spool + ": " + std::strerror(errno));
  inSegment_ = 0;
}

// Ends the open piece and hands it to the encoders; while as many pieces wait or encode as the
// spool may hold, the run waits for one to be done (a run far faster than its encoders, at a
// high frame rate, keeps the spool bounded).
void SegmentEncoder::Close() {
  if (const int error = process::Truncate(spool_, spooled_))  // what an earlier piece left beyond
    Fail("cannot write " + Current().spool + ": " + std::strerror(error));
  if (const int error = process::Close(spool_)) Fail("cannot write " + Current().spool + ": " + std::strerror(error));
  std::unique_lock<std::mutex> lock(mutex_);
  segments_.back().frames = inSegment_;
  ++closed_;
  ready_.notify_one();
  while (closed_ - finished_ >= backlog_ && !failed_ && !stop_ && !done_ && !platform::QuitSignal())
    idle_.wait_for(lock, std::chrono::milliseconds(20));
}

void SegmentEncoder::Fail(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = why;
  }
  failed_ = true;
  platform::RequestQuit(2);
}

// One encoder: takes the closed pieces in order, one at a time.
void SegmentEncoder::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stop_ || next_ < closed_ || done_; });
    if (stop_ || next_ >= closed_) return;
    const size_t k = next_++;
    const Segment s = segments_[k];
    int fds[2] = {-1, -1};
    process::Pid pid = -1;
    ffmpeg::Log log;
    if (s.indexed) {  // the encoder reads the spool itself
      const std::vector<std::string> args = archive_ ? video::ArchiveArgs(fps_, s.out, s.spool)
                                                     : video::SegmentArgs(fps_, width_, height_, s.out, s.spool);
      pid = process::Spawn(ffmpeg_, args, -1, log.Fd());
    } else if (process::Pipe(fds)) {
      const std::vector<std::string> args = archive_ ? video::ArchiveArgs(fps_, s.out)
                                                     : video::SegmentArgs(fps_, width_, height_, s.out);
      pid = process::Spawn(ffmpeg_, args, fds[0], log.Fd());
      process::Close(fds[0]);
      if (pid < 0) process::Close(fds[1]);
    }
    if (pid < 0) {
      lock.unlock();
      Fail("cannot start " + ffmpeg_);
      return;
    }
    running_.push_back(pid);
    lock.unlock();
    if (!s.indexed) {
      Feed(s.spool, fds[1]);
      process::Close(fds[1]);
    }
    // Waited for without reaping first, so that Abort never signals a reaped (reused) id.
    process::WaitEnded(pid);
    lock.lock();
    running_.erase(std::find(running_.begin(), running_.end(), pid));
    const int status = process::WaitStatus(pid);
    segments_[k].read = true;
    // no later piece takes its file: gone at once
    if (done_ && k + backlog_ + 1 >= segments_.size()) output::Remove(s.spool);
    ++finished_;
    idle_.notify_all();
    if (stop_) continue;
    lock.unlock();
    // A piece counts only when it holds every frame spooled into it (ffmpeg can end well on a
    // full disk without its index), unless the joined file is counted instead.
    std::string why = !process::Succeeded(status) ? ffmpeg::Reason(log, status)
                      : checkPieces_              ? ffmpeg::Whole(ffprobe_, s.out, s.frames, -1)
                                                  : std::string();
    if (!why.empty()) Fail("piece " + std::to_string(k + 1) + ": " + why);
    lock.lock();
    if (why.empty()) {
      segments_[k].whole = true;
      idle_.notify_all();
    }
  }
}

}  // namespace host::output
