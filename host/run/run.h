// The run: its options, its start and stop, and what its frame end does (platform/frame.h):
// when video memory and the DAC are shown, recorded and heard.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host::run {

struct Options {
  bool headless = false;        // no window, fixed-step clock
  uint32_t fps = 70;            // frame rate; 0 = as fast as the machine allows (window runs)
  std::string framesDir;        // one PNG per kept frame
  uint32_t framesEvery = 1;     // keep every N-th frame
  std::string frameLog;         // tab-separated log of every presented frame
  std::string wavFile;          // the sound as heard
  std::string recordFile;       // video with sound (.mp4 / .mkv) through ffmpeg
  uint32_t recordWidth = 1280;  // video picture size, 4:3
  uint32_t recordHeight = 960;
  std::string archiveFile;      // the pictures as made, losslessly, with lossless sound (.mkv)
  bool fullscreen = false;
  bool progress = false;        // a progress line on the terminal (headless recordings)
  bool fixedClock = false;      // a window run on the fixed-step clock, paced to the frame rate
  std::string startScene;       // run up to this scene unseen and unheard, then play on
  double startSeconds = -1;     // ... or up to the first frame at this clock time (seconds)
  std::string saveStates;       // a folder to write the states of every scene start into (a site's data)
  uint32_t heapBytes = 0;       // the heap budget the run has (0: the default), for saved states
  bool reduceFlashing = false;  // hold or dim shown frames: at most three flashes a second
  std::vector<std::string> inputs;  // the data directory's files the run reads (DOS names): no output replaces one
};

// Opens the frontend (window or headless) and the recorders. Throws std::runtime_error with a
// one-line message when a recorder cannot start.
void Start(const Options& options);
// Finishes the recorders and closes the window. Safe to call twice. The outputs are completed
// and put in place of their targets only when `commit` holds, no recorder failed and no signal
// asked the program to end; otherwise they are dropped, leaving old files as they were. Throws
// std::runtime_error with a one-line message when an output failed or a signal dropped them.
void Stop(bool commit = true);
// The outputs `options` asks for, named as given and joined by ", " (empty when none).
std::string OutputNames(const Options& options);

// Ends the program at once with `code`, from within a call that cannot return: the display gone
// in the middle of one of SDL's calls, which goes on into the lost display (any further call
// could crash or wait for ever). The run's temporary files go, the line "WHY; nothing was kept:
// OUTPUTS" is written (as at an end on an error; only WHY when no output is open), the procedure
// given to SetLastRestore runs (the terminal), and the process ends (its encoders with it). Called
// on the thread that runs the window (the one that calls SDL).
[[noreturn]] void EndAtOnce(int code, const std::string& why);
// What EndAtOnce restores before the process ends (nullptr: nothing).
void SetLastRestore(void (*restore)());

// The program has ended in mode 13h (a message of the sound set-up or of the run-time written on
// the graphics screen after the last frame end): presents what video memory and the DAC hold
// once more, without advancing the clock, unless that is the frame last presented. Does nothing
// in text mode.
void PresentLast();

// A function called at the start of every frame end, with the scene that drew the frame (for
// measurements; nullptr removes it).
void SetFrameObserver(void (*observer)(const char* scene));
// Frames presented so far.
uint64_t FrameCount();

// Sound as it is heard (interleaved 16-bit), for the recorders.
void AudioOut(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels);

}  // namespace host::run
