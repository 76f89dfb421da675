// The relief of the height-field scene and its light: the heights and shades of its two files.
#include "datagen/height_field.h"

#include <algorithm>
#include <cmath>

#include "datagen/art_canvas.h"

namespace datagen {

// A landscape of soft hills with a raised ring and "Q71" pressed into it, lit from the upper
// left. Heights drive the moving waves; the shades are what the waves move.
HeightField MakeHeightField() {
  Mask h(PicW, PicH);
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) h.at(x, y) = 0.55f * Fractal(float(x), float(y), 90, 5, 4711);
  Mask logo(PicW, PicH);
  DrawText(logo, "Q71", FontSerifBold, 110, 160, 140);
  Mask ring(PicW, PicH);
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      float r = std::hypot(float(x) - 160, float(y) - 100);
      ring.at(x, y) = std::clamp(1.0f - std::fabs(r - 92) / 7.0f, 0.0f, 1.0f);
    }
  Mask bevel = InsideDistance(logo, 5);
  Mask ringSoft = Blur(ring, 2, 2);
  for (size_t i = 0; i < h.v.size(); ++i)
    h.v[i] += 0.28f * bevel.v[i] / 5.0f + 0.22f * ringSoft.v[i];
  h = Blur(h, 1, 2);
  float lo = *std::min_element(h.v.begin(), h.v.end()), hi = *std::max_element(h.v.begin(), h.v.end());
  HeightField f;
  f.shade.resize(PicBytes);
  f.height.resize(PicBytes);
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      float t = (h.at(x, y) - lo) / (hi - lo);
      f.height[size_t(y) * PicW + x] = uint8_t(std::lround(t * 255));
      // Lambert light from the upper left on the relief, then a little haze with height.
      float gx = (h.get(x + 1, y) - h.get(x - 1, y)) * 60, gy = (h.get(x, y + 1) - h.get(x, y - 1)) * 60;
      float nl = (gx * 0.6f + gy * 0.6f + 1.0f) / std::sqrt(gx * gx + gy * gy + 1.0f) / 1.2f;
      float s = std::clamp(0.15f + 0.65f * nl + 0.2f * t, 0.0f, 1.0f);
      f.shade[size_t(y) * PicW + x] = uint8_t(std::lround(34 + s * 88));  // 34..122
    }
  return f;
}

}  // namespace datagen
