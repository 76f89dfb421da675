// The icon: the title card's lettering with its glow on a black tile with rounded corners,
// scaled down by area averaging. Outside the card's box the tile is the card's own black.
#include "datagen/icon.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "datagen/art.h"

namespace datagen {
namespace {

// The lettering lies above the subtitle line; the box around it keeps this much of the glow.
constexpr int SubtitleTop = 160, GlowMargin = 6;
constexpr float Lettering = 0.5f;  // brightness of the letters' own pixels

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// How much of the pixel (u, v) the tile covers: a square with corners of radius size / 8,
// the edge smoothed over one pixel.
float TileCover(int u, int v, int size) {
  const float s = float(size), radius = s / 8, cx = float(u) + 0.5f, cy = float(v) + 0.5f;
  const float dx = std::max({radius - cx, cx - (s - radius), 0.0f});
  const float dy = std::max({radius - cy, cy - (s - radius), 0.0f});
  return std::clamp(radius - std::hypot(dx, dy) + 0.5f, 0.0f, 1.0f);
}

}  // namespace

std::vector<uint8_t> MakeIcon(int size) {
  if (size < 16 || size > 1024) throw std::invalid_argument("icon size out of range");
  const Picture card = MakeTitleCard();
  std::vector<Rgb> src(size_t(PicW) * PicH);
  int left = PicW, right = 0, top = PicH, bottom = 0;
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      const uint8_t* c = &card.palette[card.pixels[size_t(y) * PicW + x] * 3u];
      const float r = c[0] / 63.0f, g = c[1] / 63.0f, b = c[2] / 63.0f;
      src[size_t(y) * PicW + x] = {r, g, b};
      if (std::max({r, g, b}) >= Lettering && y < SubtitleTop) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  left = std::max(0, left - GlowMargin), right = std::min(PicW - 1, right + GlowMargin);
  top = std::max(0, top - GlowMargin), bottom = std::min(SubtitleTop - 1, bottom + GlowMargin);
  const int w = right - left + 1, h = bottom - top + 1;
  // The box fits the square and stands in its middle; each icon pixel averages the card's area
  // under it, partly covered pixels by their share.
  const double scale = double(std::max(w, h)) / size;
  const double x0 = left - (size * scale - w) / 2, y0 = top - (size * scale - h) / 2;
  std::vector<uint8_t> out(size_t(size) * size * 4, 0);
  for (int v = 0; v < size; ++v)
    for (int u = 0; u < size; ++u) {
      const double sx0 = x0 + u * scale, sx1 = sx0 + scale, sy0 = y0 + v * scale, sy1 = sy0 + scale;
      Rgb sum;
      for (int y = std::max(top, int(std::floor(sy0))); y < std::min(bottom + 1, int(std::ceil(sy1))); ++y)
        for (int x = std::max(left, int(std::floor(sx0))); x < std::min(right + 1, int(std::ceil(sx1))); ++x) {
          const double cover = (std::min(sx1, x + 1.0) - std::max(sx0, double(x))) *
                               (std::min(sy1, y + 1.0) - std::max(sy0, double(y)));
          const Rgb& p = src[size_t(y) * PicW + x];
          sum.r += float(cover) * p.r, sum.g += float(cover) * p.g, sum.b += float(cover) * p.b;
        }
      const float area = float(scale * scale);
      auto channel = [&](float total) { return uint8_t(std::lround(std::clamp(total / area, 0.0f, 1.0f) * 255)); };
      uint8_t* o = &out[(size_t(v) * size + u) * 4];
      o[0] = channel(sum.r), o[1] = channel(sum.g), o[2] = channel(sum.b);
      o[3] = uint8_t(std::lround(TileCover(u, v, size) * 255));
    }
  return out;
}

void WriteIcon(const std::string& pngPath, int size) {
  const std::vector<uint8_t> rgba = MakeIcon(size);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(size);
  img.height = png_uint_32(size);
  img.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&img, pngPath.c_str(), 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + pngPath + ": " + img.message);
}

}  // namespace datagen
