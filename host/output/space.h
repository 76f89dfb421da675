// The room a recording takes on the disk at most, worked out from what the run records: its
// frames (from the scene it starts at and its frame rate), the bytes a frame of each part of the
// demo takes spooled and encoded, its sound and the joined copy.
#pragma once
#include <cstdint>
#include <string>

namespace host::output {

struct RoomPlan {
  std::string startScene;  // the scene the recorded part begins at (empty: the whole demo)
  uint32_t fps = 70;       // frames a second of the video; 0 counts as 70
  bool archive = false;    // lossless pictures and sound
  bool realTime = false;   // a window run: one encoder as it plays, nothing spooled
  bool stream = false;     // into a FIFO or a device: the joined copy takes no room
  uint32_t width = 1280, height = 960;  // the picture of a recording that is not an archive
  int encoders = 1;                     // of a headless run, side by side
  uint32_t framesAPiece = 1400;         // spooled a piece
};

// The most bytes the recording holds at once beside its target (or in the temporary directory
// for a stream), with a margin: while it runs the spool and the pieces encoded so far, at the
// end the pieces and the joined copy.
uint64_t RoomNeeded(const RoomPlan& plan);
// The frames the recording holds when the run plays on to the demo's end.
int64_t PlannedFrames(const RoomPlan& plan);
// The scene whose frames are shown at `seconds` of the show (the first from 0): a recording from
// that moment holds no more than one from that scene's start.
std::string SceneAt(double seconds);

}  // namespace host::output
