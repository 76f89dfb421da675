// The machine's other cores: work split in parts, part 0 on the calling thread, the others on
// helper threads that wait for the next job. The DOS machine had one core; what is split here
// must give the same bytes whatever the number of parts.
#pragma once

namespace platform::workers {

inline constexpr int MaxParts = 6;

// How many parts a job is split into: 1 .. MaxParts, by default from the cores this machine has
// (1 in the browser, which runs no helper threads).
int Parts();
// Sets that number (clamped to 1 .. MaxParts; 0 gives the default back). A run that keeps time
// with a window or feeds a video encoder takes 1: its frames wait on the clock or the encoder
// anyway, and the helpers' spinning would take cores from the encoder.
void SetParts(int parts);

// Runs job(part, context) for part = 0 .. parts - 1 (parts clamped to 1 .. MaxParts) and returns
// when every part is done. Part 0 runs on the calling thread. A job must not call Run itself.
void Run(int parts, void (*job)(int part, void* context), void* context);

template <class F>
void Run(int parts, F& job) {
  Run(parts, [](int part, void* context) { (*static_cast<F*>(context))(part); }, &job);
}

}  // namespace platform::workers
