// Counts general flashes in a video's mean luminance: reads raw RGB frames (8 bits a channel)
// from standard input, as `ffmpeg -i VIDEO -f rawvideo -pix_fmt rgb24 -` writes them.
//   flashcount WIDTH HEIGHT FPS
// A flash is a pair of opposing changes of at least a tenth of the largest relative luminance,
// the darker state below 0.8; the report gives the most flashes in any one second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/flash/flash.h"

int main(int argc, char** argv) {
  const long w = argc == 4 ? std::atol(argv[1]) : 0, h = argc == 4 ? std::atol(argv[2]) : 0;
  const double fps = argc == 4 ? std::atof(argv[3]) : 0;
  if (w <= 0 || h <= 0 || fps <= 0 || w * h > 8192L * 8192L) {
    std::fprintf(stderr, "usage: flashcount WIDTH HEIGHT FPS < frames.rgb24\n");
    return 2;
  }
  double lin[256];
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    lin[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  std::vector<unsigned char> frame(size_t(w * h * 3));
  host::flash::ChangeCounter counter(0.1, 0.8);
  std::vector<long> changes;
  long frames = 0;
  while (std::fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
    double sum = 0;
    for (size_t p = 0; p < frame.size(); p += 3)
      sum += 0.2126 * lin[frame[p]] + 0.7152 * lin[frame[p + 1]] + 0.0722 * lin[frame[p + 2]];
    if (counter.Take(sum / double(w * h))) changes.push_back(frames);
    ++frames;
  }
  int worst = 0;
  long worstAt = 0;
  for (size_t a = 0, b = 0; b < changes.size(); ++b) {
    while (double(changes[b] - changes[a]) >= fps) ++a;
    const int flashes = int(b - a + 1) / 2;
    if (flashes > worst) worst = flashes, worstAt = changes[a];
  }
  std::printf("frames %ld (%.1f s), changes %zu, flashes %zu, most in one second %d (from %.2f s)\n", frames,
              double(frames) / fps, changes.size(), changes.size() / 2, worst, double(worstAt) / fps);
  return 0;
}
