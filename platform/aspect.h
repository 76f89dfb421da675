// Picture geometry of the frontends: the 320 x 200 screen is shown at a 4:3 picture aspect, as a
// monitor of its day showed it (its pixels are taller than wide), fitted into a window or a video.
#pragma once
#include <cstdint>

namespace platform::aspect {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest rectangle of picture aspect num:den that fits in width x height, centred: bars
// above and below (letterbox) or left and right (pillarbox) fill the rest. With `even`, both
// sides are rounded down to even numbers (4:2:0 video needs them). Empty for an empty area.
constexpr Rect Fit(int width, int height, int num = 4, int den = 3, bool even = false) {
  if (width <= 0 || height <= 0 || num <= 0 || den <= 0) return {};
  int64_t w = width, h = height;
  if (int64_t(width) * den <= int64_t(height) * num) {
    h = (int64_t(width) * den * 2 + num) / (int64_t(num) * 2);  // rounded to nearest
  } else {
    w = (int64_t(height) * num * 2 + den) / (int64_t(den) * 2);
  }
  if (w > width) w = width;
  if (h > height) h = height;
  if (even) {
    w &= ~int64_t(1);
    h &= ~int64_t(1);
  }
  return Rect{int((width - w) / 2), int((height - h) / 2), int(w), int(h)};
}

}  // namespace platform::aspect
