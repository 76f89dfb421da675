// Drawing helpers: text (FreeType outlines, filled by our own code), box filters, lattice noise,
// ramps, nearest-colour reduction.
#include "datagen/art_canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "datagen/glyph_fill.h"

namespace datagen {

// Turns text and noise into float masks, blends them into a colour canvas and reduces the canvas
// to palette indices. Text goes from Layout, which walks the string, through FillGlyph, which
// rasterises one glyph, to DrawText, which merges the coverage into a mask; TextWidth runs the
// same walk without drawing, so measured and drawn text agree. Font faces are shared through one
// Library. Colours may leave 0..1 while a canvas is built and are clamped in Quantize, which needs
// the picture's palette filled beforehand.
float Mask::get(int x, int y) const {
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  return v[size_t(y) * w + x];
}

// Mask and canvas are matched by linear index, so the mask must have the canvas's width and
// height; another width would shear the shape.
void Canvas::Paint(const Mask& m, Rgb c, float alpha) {
  for (size_t i = 0; i < v.size(); ++i) {
    float a = std::clamp(m.v[i] * alpha, 0.0f, 1.0f);
    v[i].r += (c.r - v[i].r) * a;
    v[i].g += (c.g - v[i].g) * a;
    v[i].b += (c.b - v[i].b) * a;
  }
}

// The sum is not clamped, so stacked glows can push a component above 1; the excess is cut when
// the canvas is converted to palette or PNG values.
void Canvas::Glow(const Mask& m, Rgb c, float gain) {
  for (size_t i = 0; i < v.size(); ++i) {
    float a = m.v[i] * gain;
    v[i].r += c.r * a;
    v[i].g += c.g * a;
    v[i].b += c.b * a;
  }
}

namespace {

const char* const FontDir = "/usr/share/fonts/truetype/dejavu/";

// The Debian package that holds a font file: the condensed faces are in the extra set.
const char* FontPackage(std::string_view name) {
  return name == FontCondensedBold ? "fonts-dejavu-extra" : "fonts-dejavu-core";
}

struct Library {
  FT_Library lib = nullptr;
  std::unordered_map<std::string, FT_Face> faces;
  Library() {
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType did not start");
  }
  ~Library() {
    for (auto& f : faces) FT_Done_Face(f.second);
    FT_Done_FreeType(lib);
  }
  FT_Face Face(std::string_view name, int size) {
    std::string key(name);
    auto it = faces.find(key);
    if (it == faces.end()) {
      FT_Face face = nullptr;
      std::string path = std::string(FontDir) + key;
      if (FT_New_Face(lib, path.c_str(), 0, &face))
        throw std::runtime_error("font not found: " + path + " (package " + FontPackage(name) + ")");
      it = faces.emplace(key, face).first;
    }
    FT_Set_Pixel_Sizes(it->second, 0, FT_UInt(size));
    return it->second;
  }
};

Library& Fonts() {
  static Library lib;
  return lib;
}

// A glyph's coverage in its box: left and top in whole pixels from the pen and the baseline (top
// = rows above it).
struct GlyphImage {
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> coverage;
};

// Rounds 1/64 pixels towards minus infinity, where plain division would round towards zero: -1
// gives -1, -64 gives -1, -65 gives -2. Negating argument and result gives the ceiling: 65 gives
// 2.
int FloorDiv64(FT_Pos v) { return int(v >= 0 ? v / 64 : -((-v + 63) / 64)); }

// The loaded glyph's hinted outline (FreeType's hinting is integer arithmetic) filled by our own
// integer rasteriser rather than FreeType's renderer, whose curve flattening differs between
// processors. The box is the one FreeType's renderer gives: the control box out to whole pixels.
GlyphImage FillGlyph(FT_Outline& outline) {
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  GlyphImage img;
  img.left = FloorDiv64(box.xMin);
  img.top = -FloorDiv64(-box.yMax);
  img.w = -FloorDiv64(-box.xMax) - img.left;
  img.h = img.top - FloorDiv64(box.yMin);
  // A blank glyph such as a space ends here with no coverage; Layout still moves the pen by its
  // advance.
  if (img.w <= 0 || img.h <= 0) return img;
  OutlineFill fill(img.left, img.top, img.w, img.h);
  // Zeroed shift and delta leave the points in 1/64 pixel, and a callback that returns 0 tells
  // FreeType to carry on.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* u) {
    static_cast<OutlineFill*>(u)->MoveTo(to->x, to->y);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* u) {
    static_cast<OutlineFill*>(u)->LineTo(to->x, to->y);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
    static_cast<OutlineFill*>(u)->ConicTo(c->x, c->y, to->x, to->y);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    static_cast<OutlineFill*>(u)->CubicTo(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
    return 0;
  };
  if (FT_Outline_Decompose(&outline, &funcs, &fill))
    throw std::runtime_error("a glyph outline did not decompose");
  img.coverage = fill.Coverage();
  return img;
}

// Lays out the text and calls put(glyph, left, top) for each glyph; returns the advance.
template <typename Put>
float Layout(std::string_view text, std::string_view font, int size, float tracking, Put put) {
  FT_Face face = Fonts().Face(font, size);
  float pen = 0;
  FT_UInt prev = 0;
  // Each byte is looked up as one character code, so a multi-byte UTF-8 character would come out
  // as several glyphs.
  for (unsigned char ch : text) {
    FT_UInt glyph = FT_Get_Char_Index(face, ch);
    if (prev && glyph && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, prev, glyph, FT_KERNING_DEFAULT, &k);
      pen += float(k.x) / 64.0f;
    }
    // FillGlyph needs an outline, hence no embedded bitmaps. A glyph that fails to load leaves pen
    // and prev as they were, so the next one is kerned against the last glyph drawn.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP)) continue;
    FT_GlyphSlot g = face->glyph;
    GlyphImage img = FillGlyph(g->outline);
    put(img, pen + float(img.left), float(img.top));
    pen += float(g->advance.x) / 64.0f + tracking;
    prev = glyph;
  }
  // Tracking goes between letters, so the amount added after the last one is taken off again;
  // otherwise centred text would sit too far left.
  return pen - tracking;
}

}  // namespace

float TextWidth(std::string_view text, std::string_view font, int size, float tracking) {
  return Layout(text, font, size, tracking, [](const GlyphImage&, float, float) {});
}

void DrawText(Mask& m, std::string_view text, std::string_view font, int size, float cx, float y,
              float tracking) {
  // A whole-pixel start keeps the fraction of the centring out of the glyph positions.
  float x0 = std::round(cx - TextWidth(text, font, size, tracking) / 2);
  Layout(text, font, size, tracking, [&](const GlyphImage& g, float left, float top) {
    int ox = int(x0 + left), oy = int(y - top);
    for (int r = 0; r < g.h; ++r)
      for (int c = 0; c < g.w; ++c) {
        int px = ox + c, py = oy + r;
        if (px < 0 || py < 0 || px >= m.w || py >= m.h) continue;
        float a = float(g.coverage[size_t(r) * size_t(g.w) + size_t(c)]) / 255.0f;
        // The larger value wins, so overlapping glyphs, or text drawn over earlier text, do not
        // add up beyond full coverage.
        m.at(px, py) = std::max(m.at(px, py), a);
      }
  });
}

// Separable blur: rows go from a to b, columns from b back to a, so each pass ends with its result
// in a. The sum slides along the line, which makes the cost per pixel independent of r.
Mask Blur(const Mask& src, int r, int passes) {
  Mask a = src, b = src;
  float n = float(2 * r + 1);
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < a.h; ++y) {
      float s = 0;
      for (int k = -r; k <= r; ++k) s += a.get(k, y);
      for (int x = 0; x < a.w; ++x) {
        b.at(x, y) = s / n;
        // Moves the window one pixel: with r = 1 at x = 4 it holds 3..5, then gains 6 and drops 3.
        // Clamped reads repeat the edge value, so a flat mask stays flat up to its border.
        s += a.get(x + r + 1, y) - a.get(x - r, y);
      }
    }
    for (int x = 0; x < a.w; ++x) {
      float s = 0;
      for (int k = -r; k <= r; ++k) s += b.get(x, k);
      for (int y = 0; y < a.h; ++y) {
        a.at(x, y) = s / n;
        s += b.get(x, y + r + 1) - b.get(x, y - r);
      }
    }
  }
  return a;
}

Mask Dilate(const Mask& m, int r) {
  Mask out(m.w, m.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      // Results go to a separate mask, so growth does not feed on itself. With r = 1 the disc is
      // the pixel and its four direct neighbours.
      float best = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          if (dx * dx + dy * dy <= r * r) best = std::max(best, m.get(x + dx, y + dy));
      out.at(x, y) = best;
    }
  return out;
}

Mask InsideDistance(const Mask& m, int limit) {
  Mask out(m.w, m.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      if (m.at(x, y) < 0.5f) continue;
      float best = float(limit);
      for (int dy = -limit; dy <= limit; ++dy)
        for (int dx = -limit; dx <= limit; ++dx) {
          int px = x + dx, py = y + dy;
          // Beyond the image counts as uncovered, so a covered pixel on the border gets distance 1
          // at most. A nearest gap on the diagonal gives 1.41.
          bool outside = px < 0 || py < 0 || px >= m.w || py >= m.h || m.at(px, py) < 0.5f;
          if (outside) best = std::min(best, std::sqrt(float(dx * dx + dy * dy)));
        }
      out.at(x, y) = best;
    }
  return out;
}

uint32_t Hash(uint32_t a, uint32_t b, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, which keeps the result the same on every platform;
  // the shifts below carry high bits down into the low ones.
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

float Noise2(float x, float y, uint32_t seed) {
  // Floor rather than a cast keeps the fraction in 0..1 for negative coordinates as well.
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float tx = x - fx, ty = y - fy;
  // Smoothstep flattens the slope at lattice points so that cell borders do not show: 0.25 becomes
  // 0.15625.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  // Dropping 8 bits leaves 24, which a float holds exactly, so the value stays below 1.
  auto h = [&](int a, int b) { return float(Hash(uint32_t(a), uint32_t(b), seed) >> 8) / 16777216.0f; };
  float a = h(ix, iy) + (h(ix + 1, iy) - h(ix, iy)) * tx;
  float b = h(ix, iy + 1) + (h(ix + 1, iy + 1) - h(ix, iy + 1)) * tx;
  return a + (b - a) * ty;
}

float Fractal(float x, float y, float scale, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += Noise2(x / scale, y / scale, seed + uint32_t(o) * 101u) * amp;
    // Each octave has its own seed, half the scale and half the weight. Dividing by the weights,
    // 0.875 for three octaves, keeps the result in 0..1; octaves must be at least 1.
    norm += amp;
    amp *= 0.5f;
    scale *= 0.5f;
  }
  return sum / norm;
}

// Needs at least one stop, in rising order of position. Two stops at the same position make a hard
// edge.
Rgb RampColour(const std::vector<Stop>& stops, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (t <= stops.front().at) return stops.front().c;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].at) {
      const Stop& a = stops[i - 1];
      const Stop& b = stops[i];
      float f = (t - a.at) / std::max(1e-6f, b.at - a.at);
      return {a.c.r + (b.c.r - a.c.r) * f, a.c.g + (b.c.g - a.c.g) * f, a.c.b + (b.c.b - a.c.b) * f};
    }
  }
  return stops.back().c;
}

void PutRamp(Palette6& pal, int first, int count, const std::vector<Stop>& stops) {
  for (int i = 0; i < count; ++i) {
    // Dividing by count - 1 puts the last entry exactly on t = 1; a single entry takes the ramp's
    // start.
    Rgb c = RampColour(stops, count > 1 ? float(i) / float(count - 1) : 0.0f);
    int e = (first + i) & 255;
    pal[size_t(e) * 3 + 0] = uint8_t(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 63));
    pal[size_t(e) * 3 + 1] = uint8_t(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 63));
    pal[size_t(e) * 3 + 2] = uint8_t(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 63));
  }
}

void Quantize(const Canvas& c, Picture& pic, int first, int last) {
  std::unordered_map<uint32_t, uint8_t> cache;
  for (size_t i = 0; i < c.v.size(); ++i) {
    // Colours on a 6-bit grid per component, the DAC's own resolution.
    int r = int(std::lround(std::clamp(c.v[i].r, 0.0f, 1.0f) * 63));
    int g = int(std::lround(std::clamp(c.v[i].g, 0.0f, 1.0f) * 63));
    int b = int(std::lround(std::clamp(c.v[i].b, 0.0f, 1.0f) * 63));
    uint32_t key = uint32_t(r << 12 | g << 6 | b);
    auto it = cache.find(key);
    if (it == cache.end()) {
      // The weights make green errors cost most and blue least. On a tie the lowest index wins.
      // Palette and range must not change during the call, as the cache keeps the answer for each
      // colour.
      int best = first, bestD = 1 << 30;
      for (int e = first; e <= last; ++e) {
        int dr = r - pic.palette[size_t(e) * 3], dg = g - pic.palette[size_t(e) * 3 + 1],
            db = b - pic.palette[size_t(e) * 3 + 2];
        int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestD) bestD = d, best = e;
      }
      it = cache.emplace(key, uint8_t(best)).first;
    }
    pic.pixels[i] = it->second;
  }
}

}  // namespace datagen
