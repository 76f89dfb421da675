// The piece encoder of a run that nobody watches: its frames spooled, palettised, into pieces
// that several ffmpeg runs encode side by side while the run goes on.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/output/process.h"

namespace host::output {

// The picture of a run that nobody watches, encoded by several encoders at once: one x264 keeps
// only a few cores busy, and the run makes frames far faster than it takes them. The frames are
// spooled (palettised) into a file per piece of 1400 frames (20 seconds at 70 fps, whatever the
// rate; the file of a piece encoded is written over by a later one); a closed piece is encoded as soon as an encoder is free, while the run goes on. Each
// piece starts with a key frame; the last pass joins them without encoding again. Every file it
// makes is named after `base`. With `checkPieces`, a piece counts only once ffprobe finds every
// frame in it; without, once its encoder ends well (for a join whose file is counted whole).
class SegmentEncoder {
 public:
  SegmentEncoder(std::string ffmpeg, std::string ffprobe, const std::string& base, uint32_t fps,
                 uint32_t width, uint32_t height, uint32_t framesAPiece, bool archive,
                 bool checkPieces = true);
  ~SegmentEncoder() { Abort(); }
  SegmentEncoder(const SegmentEncoder&) = delete;
  SegmentEncoder& operator=(const SegmentEncoder&) = delete;

  // The bytes of a spooled frame (every frame of the demo has at most 256 colours): an 8-bit
  // frame's indices and palette as ffmpeg reads them.
  static constexpr uint64_t SpooledFrameBytes = 320 * 200 + 1024;
  // An archive's encoder takes one thread (an encoder a core, one core left to the run from four
  // cores on, up to eight encoders), H.264 for the screen eight (one encoder for every four cores).
  static int Encoders(bool archive);
  // The pieces the spool holds at most: a piece being written and, while the encoders are behind,
  // as many closed pieces as there are encoders and two more, four for an archive (its encoders
  // keep up with the run but for stretches, and a run that need not wait for them ends, and its
  // join starts, sooner); the run waits for them. RoomNeeded (space.h) counts them.
  static size_t SpooledPieces(int encoders, bool archive) {
    return size_t(encoders) + (archive ? 4 : 2) + 1;
  }

  // Spools a frame (320 x 200 RGB); false once the spooling or an encoder failed (`Error` says
  // why).
  bool Write(const uint8_t* rgb);
  // The same for a frame of 320 x 200 palette indices and its palette (256 x 8-bit RGB). A piece
  // of such frames is spooled as they are, and its encoder reads the spool itself; an RGB frame
  // after them starts a piece of its own.
  bool Write(const uint8_t* indices, const uint8_t* palette);
  // Closes the last piece, waits for every encoder and writes the list of the pieces; false when
  // any of it failed, or when a signal asked the program to end meanwhile (the encoders are then
  // stopped at once).
  bool Finish();
  // The list of the pieces, for ffmpeg's concat (written by Finish).
  const std::string& List() const { return list_; }
  // For a join while pieces are still encoded: closes the last piece (no frame comes after);
  // false when the spooling failed. Then Pieces() and Piece(k) name the pieces in order, and
  // WaitWhole(k) waits until piece k counts (see checkPieces; false when it or another
  // failed, or the recording was abandoned or a signal asks the program to end). Finish then
  // waits for the rest.
  bool CloseAll();
  // At most `pieces` pieces (0: no bound): the last takes every frame from its start on, so a
  // join that lists that many pieces before the run ends takes them all.
  void CapPieces(size_t pieces) { maxPieces_ = pieces; }
  // Pieces that start at frame `frame` (from 0) or later are half as long (an archive's last
  // pieces, from where the run's plan puts them).
  void TaperFrom(int64_t frame) { taperFrom_ = frame; }
  // For a join that goes along with the run: waits until piece k counts (Piece), until it is
  // known that no piece k comes (End: the run closed every piece before it), or until the
  // encoding failed, was abandoned or a signal asks the program to end (Failed).
  enum class Next { Piece, End, Failed };
  Next WaitNext(size_t k);
  size_t Pieces();
  std::string Piece(size_t k);
  bool WaitWhole(size_t k);
  std::string Error();
  // Stops the encoders and removes every file made for the pieces.
  void Abort();

 private:
  struct Segment {
    std::string spool, out;
    int64_t frames = 0;    // spooled into it
    bool indexed = false;  // spooled as 8-bit frames (else as records of Pack or Write's kind)
    bool read = false;     // its spool read by its encoder (the file may serve a later piece)
    bool whole = false;    // encoded (and checked)
  };

  int64_t Frames(size_t piece) const;  // the frames of that piece
  void Pack(const uint8_t* rgb);
  bool Spool();
  void Feed(const std::string& spool, int pipe);
  Segment& Current();
  void Open(bool indexed);
  void Close();
  void Fail(const std::string& why);
  void Work();

  const std::string ffmpeg_, ffprobe_, base_, list_;
  const uint32_t fps_, width_, height_;
  const bool archive_;        // lossless pieces in Matroska
  const bool checkPieces_;    // each piece's frames counted by ffprobe
  const int64_t perSegment_;  // frames a piece
  size_t maxPieces_ = 0;      // pieces at most (0: no bound)
  int64_t taperFrom_ = INT64_MAX;  // the frame from which pieces are half as long
  int64_t spooledFrames_ = 0;      // frames spooled in all
  int64_t pieceStart_ = 0;         // the first frame of the open piece
  int spool_ = -1;            // the open piece's spool
  int64_t inSegment_ = 0;     // frames in it
  int64_t spooled_ = 0;       // bytes in it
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
  std::vector<process::Pid> running_;
  std::string error_;
  std::vector<std::thread> workers_;
};

}  // namespace host::output
