// Picture geometry of the frontends: the 320 x 200 screen is shown at a 4:3 picture aspect, as a
// monitor of its day showed it (its pixels are taller than wide), fitted into a window or a video,
// and scaled there by nearest neighbour.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host::aspect {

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

// The place of a srcW x srcH picture in a window of width x height: a whole number of window
// pixels across and down for each picture pixel, the shape as near 4:3 as whole numbers allow
// (within 7 %), centred with black borders, so that every picture pixel is the same size (4 x 5
// at 1920 x 1080); where no such scale of 2 or more fits, the 4:3 fit.
inline Rect EvenFit(int width, int height, int srcW, int srcH) {
  if (srcW <= 0 || srcH <= 0) return Fit(width, height);
  const double want = double(srcW) / srcH * 3 / 4;  // a picture pixel's height over its width
  int bestX = 0, bestY = 0;
  for (int sx = 1; sx * srcW <= width; ++sx) {
    for (const int sy : {int(std::floor(sx * want)), int(std::ceil(sx * want))}) {
      if (sy < 1 || sy * srcH > height || std::abs(std::log(double(sy) / sx / want)) > 0.07)
        continue;
      if (sx * sy > bestX * bestY) {
        bestX = sx;
        bestY = sy;
      }
    }
  }
  if (bestX < 2) return Fit(width, height);
  const int w = bestX * srcW, h = bestY * srcH;
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// Nearest neighbour: the source pixel under the centre of output pixel `out` when `srcSize`
// pixels are spread over `outSize` (as a GPU samples a texture with nearest filtering).
constexpr int SourceIndex(int out, int outSize, int srcSize) {
  return int((int64_t(2 * out + 1) * srcSize) / (int64_t(2) * outSize));
}

// An indexed picture (one byte per pixel, through a 256-entry palette of 32-bit pixels) scaled by
// nearest neighbour into a 32-bit picture. The column map is kept between frames; an output row
// that shows the same source row as the one above is copied from it.
class NearestScaler {
 public:
  // Sizes of the source and of the output; work only when they change.
  void Prepare(int srcW, int srcH, int outW, int outH) {
    if (srcW == srcW_ && srcH == srcH_ && outW == outW_ && outH == outH_) return;
    srcW_ = srcW, srcH_ = srcH, outW_ = outW, outH_ = outH;
    columns_.resize(size_t(outW > 0 ? outW : 0));
    for (int x = 0; x < outW; ++x) columns_[size_t(x)] = SourceIndex(x, outW, srcW);
  }

  // `pitch`: output pixels from one row to the next.
  void Draw(const uint8_t* src, const uint32_t* palette, uint32_t* out, ptrdiff_t pitch) const {
    const int* cols = columns_.data();
    const uint32_t* above = nullptr;
    int aboveRow = -1;
    for (int y = 0; y < outH_; ++y) {
      uint32_t* row = out + y * pitch;
      const int sy = SourceIndex(y, outH_, srcH_);
      if (sy == aboveRow) {
        std::memcpy(row, above, size_t(outW_) * sizeof(uint32_t));
        continue;
      }
      const uint8_t* line = src + ptrdiff_t(sy) * srcW_;
      for (int x = 0; x < outW_; ++x) row[x] = palette[line[cols[x]]];
      above = row;
      aboveRow = sy;
    }
  }

 private:
  int srcW_ = 0, srcH_ = 0, outW_ = 0, outH_ = 0;
  std::vector<int> columns_;
};

// The same, one pixel at a time as the definition reads (the yardstick of the tests).
inline void ScaleNearestReference(const uint8_t* src, int srcW, int srcH, const uint32_t* palette,
                                  uint32_t* out, ptrdiff_t pitch, int outW, int outH) {
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x)
      out[y * pitch + x] =
          palette[src[SourceIndex(y, outH, srcH) * srcW + SourceIndex(x, outW, srcW)]];
}

}  // namespace host::aspect
