// The page runs no ffmpeg: no video is recorded.
#include <stdexcept>

#include "host/output/recorder.h"

namespace host::output {

std::unique_ptr<Recorder> MakeVideoRecorder(const VideoSettings& settings) {
  throw std::runtime_error("cannot record " + settings.file + ": the web version records no video");
}

}  // namespace host::output
