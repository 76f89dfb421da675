// The room of a recording: the demo's parts as a recording and an archive of the whole headless
// run at 70 fps measured them (ffprobe's packet sizes, scene by scene), the figures scaled to
// the run's rate and picture.
#include "host/output/space.h"

#include <algorithm>
#include <cmath>

#include "host/output/segment_encoder.h"

namespace host::output {

namespace {

// A part of the demo: the scene whose frames it is, its first frame at 70 fps (from 0), and the
// bytes a frame of it takes encoded, in the archive and in a headless recording at 1280 x 960.
struct Part {
  const char* scene;
  int64_t from;
  uint64_t archiveBytes, recordBytes;
};
constexpr Part Parts[] = {
    {"PictureTransition", 0, 16150, 5100},     {"GlowCopiesScene", 1076, 35684, 4888},
    {"ShuffledObjectScene", 4839, 55004, 11397}, {"BallsZoomScene", 7988, 45288, 7909},
    {"EmbossedLogoScene", 11137, 63529, 11200}, {"KeyframedFlightScene", 13934, 51680, 9555},
    {"HeightFieldScene", 17035, 92141, 13603},  {"PulsingBallsScene", 18562, 36545, 5408},
    {"Closing", 19557, 795, 205},
};
constexpr int64_t DemoFrames = 19945;  // at 70 fps

constexpr uint64_t ArchiveSoundBytes = 44100 * 4;  // a second: FLAC, at most the raw samples
constexpr uint64_t RecordSoundBytes = 192000 / 8;  // a second of AAC at 192 kbit/s
constexpr double RealTimeFactor = 5.5;  // a window run's encoder (ultrafast, crf 18) against the pieces'

// The recording's picture against 1280 x 960: H.264's bytes grow slower than the pixels (measured
// from 320 x 240 to 2560 x 1920; the powers stay above the figures).
double PictureFactor(uint32_t width, uint32_t height) {
  const double r = double(width) * height / (1280.0 * 960.0);
  return r >= 1 ? std::pow(r, 0.75) : std::sqrt(r);
}

}  // namespace

std::string SceneAt(double seconds) {
  size_t k = 0;
  while (k + 1 < std::size(Parts) && double(Parts[k + 1].from) / 70 <= seconds) ++k;
  return Parts[k].scene;
}

namespace {

// The first part the plan records.
size_t FirstPart(const RoomPlan& p) {
  size_t first = 0;
  if (!p.startScene.empty())
    while (first + 1 < std::size(Parts) && p.startScene != Parts[first].scene) ++first;
  return first;
}

// The frames of part k at 70 fps, and at `rate`.
int64_t At70(size_t k) { return (k + 1 < std::size(Parts) ? Parts[k + 1].from : DemoFrames) - Parts[k].from; }
int64_t AtRate(size_t k, uint32_t rate) { return int64_t(std::ceil(double(At70(k)) * rate / 70)); }

}  // namespace

int64_t PlannedFrames(const RoomPlan& p) {
  const uint32_t rate = p.fps ? p.fps : 70;
  int64_t frames = 0;
  for (size_t k = FirstPart(p); k < std::size(Parts); ++k) frames += AtRate(k, rate);
  return frames;
}

uint64_t RoomNeeded(const RoomPlan& p) {
  const uint32_t rate = p.fps ? p.fps : 70;
  // Frames and encoded bytes part by part. A frame at a lower rate holds more change: its bytes
  // are counted as those of the frames at 70 fps it stands for.
  const int64_t frames = PlannedFrames(p);
  double encoded = 0;
  for (size_t k = FirstPart(p); k < std::size(Parts); ++k) {
    const double perFrame = p.archive ? double(Parts[k].archiveBytes)
                                      : double(Parts[k].recordBytes) * PictureFactor(p.width, p.height) *
                                            (p.realTime ? RealTimeFactor : 1);
    encoded += perFrame * double(std::max(AtRate(k, rate), At70(k)));
  }
  const double sound = double(frames) / rate * double(p.archive ? ArchiveSoundBytes : RecordSoundBytes);
  // A margin of an eighth for what other builds of the encoders make, and 8 MiB.
  const auto video = uint64_t((encoded + sound) * 1.125) + (8u << 20);
  const uint64_t joined = p.stream ? 0 : video;
  if (p.realTime) return video + joined;
  const size_t pieces = SegmentEncoder::SpooledPieces(p.encoders, p.archive);
  const uint64_t spool = uint64_t(std::min<int64_t>(frames, int64_t(pieces) * p.framesAPiece)) *
                         SegmentEncoder::SpooledFrameBytes;
  return video + std::max(spool, joined);
}

}  // namespace host::output
