// Drawing helpers for the pictures: float masks and colour canvases, text, blur, noise, ramps,
// and the reduction of a colour canvas to a 256-colour palette.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datagen/pcx_writer.h"

namespace datagen {

// A grey image of floats, nominally 0..1 (coverage, height, brightness).
struct Mask {
  int w = 0, h = 0;
  std::vector<float> v;
  Mask() = default;
  Mask(int width, int height, float fill = 0) : w(width), h(height), v(size_t(width) * height, fill) {}
  float& at(int x, int y) { return v[size_t(y) * w + x]; }
  float at(int x, int y) const { return v[size_t(y) * w + x]; }
  // Clamped read, so filters need no edge cases.
  float get(int x, int y) const;
};

struct Rgb {
  float r = 0, g = 0, b = 0;  // 0..1
};

struct Canvas {
  int w = PicW, h = PicH;
  std::vector<Rgb> v = std::vector<Rgb>(size_t(PicW) * PicH);
  Rgb& at(int x, int y) { return v[size_t(y) * w + x]; }
  // Paints colour c where the mask covers, by its coverage times alpha.
  void Paint(const Mask& m, Rgb c, float alpha = 1);
  // Adds colour c scaled by the mask (a glow).
  void Glow(const Mask& m, Rgb c, float gain);
};

// The font files of the DejaVu family that the pictures use.
inline constexpr std::string_view FontBold = "DejaVuSans-Bold.ttf";
inline constexpr std::string_view FontSerifBold = "DejaVuSerif-Bold.ttf";
inline constexpr std::string_view FontSans = "DejaVuSans.ttf";
inline constexpr std::string_view FontCondensedBold = "DejaVuSansCondensed-Bold.ttf";
inline constexpr std::string_view FontMonoBold = "DejaVuSansMono-Bold.ttf";

// Coverage of a line of text, pixel size `size`, centred on cx, baseline at y. `tracking`
// adds pixels between letters. Unknown fonts stop the generator with an exception.
void DrawText(Mask& m, std::string_view text, std::string_view font, int size, float cx, float y,
              float tracking = 0);
// Width in pixels of the same text.
float TextWidth(std::string_view text, std::string_view font, int size, float tracking = 0);

// Box blur of radius r, repeated `passes` times (three passes are nearly Gaussian).
Mask Blur(const Mask& m, int r, int passes = 3);
// Grows a mask: each pixel takes the largest value within radius r.
Mask Dilate(const Mask& m, int r);
// Distance (pixels, up to `limit`) from each covered pixel (>= 0.5) to the nearest uncovered one.
Mask InsideDistance(const Mask& m, int limit);

// Smooth value noise, deterministic: octaves of lattice noise at `scale` pixels.
float Noise2(float x, float y, uint32_t seed);
float Fractal(float x, float y, float scale, int octaves, uint32_t seed);

// A 32-bit integer hash, for per-pixel randomness that does not depend on drawing order.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t seed);

struct Stop {
  float at;  // 0..1 along the ramp
  Rgb c;
};
// Fills palette entries first..first+count-1 with a ramp through the stops.
void PutRamp(Palette6& pal, int first, int count, const std::vector<Stop>& stops);
// The colour of a ramp at t (0..1), for painting in the palette's own colours.
Rgb RampColour(const std::vector<Stop>& stops, float t);

// Each pixel gets the palette entry (within first..last) nearest to its colour.
void Quantize(const Canvas& c, Picture& pic, int first = 0, int last = 255);

}  // namespace datagen
