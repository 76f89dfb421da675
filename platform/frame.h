// The end of a frame as the demo's code sees it: the scene that draws names itself, and every
// frame loop ends in FrameDone. The host's run (host/run/) supplies both and decides what a
// frame end shows, records, plays and waits for.
#pragma once

namespace platform::frame {

// The timeline procedure that presents the next frames (its name goes into the frame log). The
// scene a run starts at ends the skipping: from its first frame on, frames are shown, recorded
// and heard (a window run goes on in real time from there).
void SetScene(const char* name);
const char* Scene();

// Presents video memory and the DAC, pumps window events, then paces to the frame rate (real
// clock) or advances the fixed-step clock by one frame.
void FrameDone();

}  // namespace platform::frame
