// The recorders of a run: the interface, what the run hands them each frame, the recorders it
// can make (PNG frames, frame log, WAV, video through ffmpeg) and one picture written as a PNG.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace host::output {

struct FrameInfo {
  uint64_t frame;      // from 1
  double time;         // clock seconds
  const char* scene;   // timeline procedure
  uint8_t order, row;  // music position
  uint32_t ticks;      // BIOS tick count
  uint32_t screenCrc;  // CRC-32 of the 64000 visible bytes (0 unless the frame log is kept)
  uint32_t dacCrc;     // CRC-32 of the 768 DAC bytes (likewise)
  const uint8_t* rgb;  // 320 x 200 x 3 as shown (reduced flashing); null when no recorder takes it
                       // (a video nobody watches takes the indexed picture below)
  const uint8_t* madeRgb = nullptr;  // as the demo made it, flashes and all (null: rgb)
  // The same pictures as the machine holds them (when `indexed`): 64000 bytes of mode 13h and
  // the DAC's 768 6-bit values, both null in text mode (a black picture); as shown and as made.
  bool indexed = false;
  const uint8_t* picture = nullptr;
  const uint8_t* dac = nullptr;
  const uint8_t* madePicture = nullptr;
  const uint8_t* madeDac = nullptr;
};

// A recorder writes its output under a temporary name beside the target (a FIFO or a device
// straight through, where the format is a stream). One destroyed before Commit leaves no file of
// its own behind and an old file of the target's name as it was. Every member throws
// std::runtime_error with a one-line message when the output cannot be written.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void Frame(const FrameInfo& info) = 0;
  virtual void Audio(const int16_t*, uint32_t, uint32_t, uint8_t) {}
  // Completes the output under its temporary name: everything written and synced to the disk.
  virtual void Complete() = 0;
  // Puts the completed output in its target's place.
  virtual void Commit() = 0;
  // Both, for a recorder used on its own.
  void Finish() {
    Complete();
    Commit();
  }
};

// Each throws std::runtime_error with a one-line message when it cannot start.
std::unique_ptr<Recorder> MakePngRecorder(const std::string& dir, uint32_t every);
std::unique_ptr<Recorder> MakeFrameLog(const std::string& file);
std::unique_ptr<Recorder> MakeWavRecorder(const std::string& file);
// A video with sound (.mp4 or .mkv) through ffmpeg; as an archive, the 320 x 200 pictures and
// the sound losslessly (Matroska only).
struct VideoSettings {
  std::string file;
  uint32_t width = 1280;  // picture size, 4:3
  uint32_t height = 960;
  uint32_t fps = 70;       // 0 counts as 70
  bool realTime = false;   // frames come on the real clock (a window run)
  bool archive = false;    // lossless, 320 x 200 (width and height unused), lossless sound; the
                           // pictures as made (FrameInfo::madeRgb), never those of reduced flashing
  uint32_t framesAPiece = 1400;  // a run nobody watches is encoded in pieces of this many frames
  std::string startScene;  // the scene the run records from (--start; empty: the whole demo)
};
std::unique_ptr<Recorder> MakeVideoRecorder(const VideoSettings& settings);

// Writes an RGB picture as a PNG file, complete or not at all (false on failure, with the
// one-line reason in `error` when given).
bool WritePng(const std::string& file, const uint8_t* rgb, uint32_t width, uint32_t height,
              std::string* error = nullptr);

}  // namespace host::output
