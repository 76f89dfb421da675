// Video recording through an ffmpeg process.
#include <stdexcept>

#include "platform/recorder.h"

namespace platform::frame {

std::unique_ptr<Recorder> MakeVideoRecorder(const Options&) {
  throw std::runtime_error("video recording is not available in this build");
}

}  // namespace platform::frame
