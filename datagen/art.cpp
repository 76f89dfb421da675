// The pictures: drawn in colour or brightness, then reduced to palettes of ramps designed for
// how each scene treats them (blurred, faded, whitened, read as a light table).
#include "datagen/art.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "datagen/art_canvas.h"

namespace datagen {
namespace {

Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Chrome shading across the height of a line of text: bright sky above a dark horizon, then
// light ground. t = 0 at the top of the letters, 1 at the bottom.
float ChromeProfile(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (t < 0.52f) return 0.98f - 0.72f * (t / 0.52f);
  return 0.12f + 0.66f * std::pow((t - 0.52f) / 0.48f, 0.8f);
}

// Paints a text mask with chrome: for each pixel the profile between rows top and bottom,
// looked up in the given ramp.
void PaintChrome(Canvas& c, const Mask& m, const std::vector<Stop>& ramp, float top, float bottom) {
  for (int y = 0; y < c.h; ++y) {
    Rgb col = RampColour(ramp, ChromeProfile((float(y) - top) / (bottom - top)));
    for (int x = 0; x < c.w; ++x) {
      float a = m.at(x, y);
      if (a <= 0) continue;
      Rgb& p = c.at(x, y);
      p = Mix(p, col, a);
    }
  }
}

// Brightness image straight to indices first..first+count-1.
void FromBrightness(const Mask& l, Picture& pic, int first, int count) {
  for (size_t i = 0; i < l.v.size(); ++i)
    pic.pixels[i] = uint8_t(first + std::lround(std::clamp(l.v[i], 0.0f, 1.0f) * float(count - 1)));
}

void Stars(Mask& l, uint32_t seed, int count, float maxY) {
  for (int k = 0; k < count; ++k) {
    int x = int(Hash(uint32_t(k), 1, seed) % PicW);
    int y = int(Hash(uint32_t(k), 2, seed) % uint32_t(maxY));
    float b = 0.45f + float(Hash(uint32_t(k), 3, seed) % 1000) / 2000.0f;
    l.at(x, y) = std::max(l.at(x, y), b);
  }
}

}  // namespace

Picture MakeGroupLogo() {
  Picture pic;
  // 0..127 the night behind, 128..255 the chrome of the letters.
  const std::vector<Stop> sky = {{0, {0, 0, 0}},           {0.3f, {0.03f, 0.03f, 0.14f}},
                                 {0.6f, {0.12f, 0.1f, 0.38f}}, {0.85f, {0.3f, 0.55f, 0.9f}},
                                 {1, {0.85f, 0.95f, 1}}};
  const std::vector<Stop> chrome = {{0, {0.02f, 0.02f, 0.05f}}, {0.25f, {0.16f, 0.14f, 0.3f}},
                                    {0.6f, {0.62f, 0.64f, 0.74f}}, {0.85f, {0.92f, 0.9f, 0.86f}},
                                    {1, {1, 1, 1}}};
  PutRamp(pic.palette, 0, 128, sky);
  PutRamp(pic.palette, 128, 128, chrome);

  Mask bg(PicW, PicH);
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      float band = std::exp(-std::pow((float(y) - 118) / 38, 2.0f));
      bg.at(x, y) = 0.12f + 0.22f * band + 0.12f * Fractal(float(x), float(y), 70, 4, 11) * band;
    }
  Stars(bg, 5, 160, 200);
  Canvas c;
  for (size_t i = 0; i < bg.v.size(); ++i) c.v[i] = RampColour(sky, bg.v[i]);

  Mask mono(PicW, PicH), name(PicW, PicH);
  DrawText(mono, "VT", FontSerifBold, 112, 160, 118, -6);
  DrawText(name, "Velkor-Tandemics", FontCondensedBold, 30, 160, 168, 0.5f);
  Mask both(PicW, PicH);
  for (size_t i = 0; i < both.v.size(); ++i) both.v[i] = std::max(mono.v[i], name.v[i]);
  Mask glow = Blur(Dilate(both, 2), 6);
  c.Glow(glow, RampColour(sky, 0.9f), 0.9f);
  Mask shadow = Dilate(both, 1);
  c.Paint(shadow, {0, 0, 0.02f});
  PaintChrome(c, mono, chrome, 38, 118);
  PaintChrome(c, name, chrome, 146, 168);
  // A thin horizon line through the glow, the mark of the group.
  Mask line(PicW, PicH);
  for (int x = 20; x < 300; ++x) line.at(x, 132) = 1.0f - std::fabs(float(x) - 160) / 140;
  c.Glow(Blur(line, 1, 1), {0.6f, 0.8f, 1}, 1.2f);
  Quantize(c, pic);
  return pic;
}

Picture MakeTitleCard() {
  Picture pic;
  const std::vector<Stop> fire = {{0, {0, 0, 0}},          {0.2f, {0.3f, 0.02f, 0.04f}},
                                  {0.45f, {0.75f, 0.12f, 0.02f}}, {0.7f, {1, 0.52f, 0.05f}},
                                  {0.88f, {1, 0.88f, 0.35f}},   {1, {1, 1, 0.95f}}};
  PutRamp(pic.palette, 0, 256, fire);
  Mask l(PicW, PicH);
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      // Smoke rising: noise stretched upwards, stronger near the floor.
      float n = Fractal(float(x) * 1.6f, float(y) * 0.55f + 40, 60, 5, 71);
      float floor = std::pow(float(y) / PicH, 1.6f);
      l.at(x, y) = std::clamp((n - 0.35f) * 0.9f * floor, 0.0f, 0.35f);
    }
  Mask q(PicW, PicH), sub(PicW, PicH);
  DrawText(q, "Q71", FontSerifBold, 124, 160, 136, -2);
  DrawText(sub, "a Velkor-Tandemics production", FontSans, 13, 160, 176, 0.6f);
  Mask heat = Blur(Dilate(q, 3), 8);
  Mask bevel = InsideDistance(q, 6);
  for (size_t i = 0; i < l.v.size(); ++i) {
    float inner = q.v[i] * (0.62f + 0.38f * bevel.v[i] / 6.0f);
    l.v[i] = std::max({l.v[i] + 0.55f * heat.v[i], inner, 0.72f * sub.v[i]});
  }
  FromBrightness(l, pic, 0, 256);
  return pic;
}

Picture MakeCredits(int page) {
  Picture pic;
  const std::vector<Stop> back = {{0, {0, 0, 0}}, {0.5f, {0.02f, 0.12f, 0.13f}}, {1, {0.1f, 0.38f, 0.34f}}};
  const std::vector<Stop> ink = {{0, {0.2f, 0.08f, 0}}, {0.5f, {0.85f, 0.55f, 0.12f}},
                                 {0.85f, {1, 0.86f, 0.5f}}, {1, {1, 1, 1}}};
  PutRamp(pic.palette, 0, 128, back);
  PutRamp(pic.palette, 128, 128, ink);
  Mask bg(PicW, PicH);
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      float grid = (x % 16 == 0 || y % 16 == 0) ? 0.18f : 0.0f;
      float vig = 1.0f - 0.6f * std::pow(std::hypot(float(x) - 160, float(y) - 100) / 190, 2.0f);
      bg.at(x, y) = std::clamp((0.28f + grid + 0.25f * Fractal(float(x), float(y), 50, 4, 33 + uint32_t(page))) * vig,
                               0.0f, 1.0f);
    }
  Canvas c;
  for (size_t i = 0; i < bg.v.size(); ++i) c.v[i] = RampColour(back, bg.v[i]);
  struct Line {
    const char* text;
    bool heading;
  };
  std::vector<Line> lines;
  if (page == 0) {
    lines = {{"code", true},     {"Harkon Vell", false}, {"Isbrann", false},
             {"graphics", true}, {"Myrra Lund", false},  {"3D objects", true},
             {"Kettil", false}};
  } else {
    lines = {{"music", true},     {"Nordvind", false},     {"greetings", true},
             {"Pulse Orbital", false}, {"Ninefold   Hexacon", false}, {"Lowfield   Kvasir", false},
             {"Velkor-Tandemics", true}};
  }
  float y = 40;
  for (const Line& ln : lines) {
    Mask m(PicW, PicH);
    int size = ln.heading ? 15 : 22;
    DrawText(m, ln.text, ln.heading ? FontCondensedBold : FontSerifBold, size, 160, y, ln.heading ? 3.0f : 0.5f);
    c.Glow(Blur(Dilate(m, 1), 3), {0.5f, 0.3f, 0.05f}, 0.5f);
    Rgb col = RampColour(ink, ln.heading ? 0.45f : 0.9f);
    c.Paint(m, col);
    y += ln.heading ? 22 : 27;
  }
  // A rule at the top and the bottom.
  Mask rule(PicW, PicH);
  for (int x = 40; x < 280; ++x) rule.at(x, 12) = rule.at(x, 190) = 1;
  c.Paint(rule, RampColour(ink, 0.5f));
  Quantize(c, pic);
  return pic;
}

Picture MakeAtmosphere() {
  Picture pic;
  const std::vector<Stop> dusk = {{0, {0.01f, 0.01f, 0.04f}}, {0.25f, {0.14f, 0.06f, 0.26f}},
                                  {0.5f, {0.55f, 0.2f, 0.42f}}, {0.72f, {0.95f, 0.52f, 0.36f}},
                                  {0.9f, {1, 0.85f, 0.6f}},       {1, {1, 1, 0.95f}}};
  PutRamp(pic.palette, 0, 256, dusk);
  Mask l(PicW, PicH);
  const float horizon = 128;
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      float t = std::clamp(float(y) / horizon, 0.0f, 1.0f);
      float cloud = Fractal(float(x) * 0.6f, float(y) * 2.2f, 80, 4, 9);
      l.at(x, y) = 0.18f + 0.5f * std::pow(t, 1.7f) + 0.1f * std::max(0.0f, cloud - 0.45f) * t;
    }
  Stars(l, 21, 90, 70);
  // The moon and its halo.
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      float r = std::hypot(float(x) - 232, float(y) - 44);
      float halo = 0.22f * std::exp(-r / 26);
      float disc = std::clamp(17.5f - r, 0.0f, 1.0f);
      float crater = 0.06f * Fractal(float(x), float(y), 6, 2, 3);
      l.at(x, y) = std::max(l.at(x, y) + halo, disc * (0.93f - crater));
    }
  // Ridges, far to near: each darker, with mist gathered at its foot.
  const int layers = 5;
  for (int k = 0; k < layers; ++k) {
    float base = 96 + float(k) * 22, rough = 26 + float(k) * 6;
    float shade = 0.47f - 0.1f * float(k);
    for (int x = 0; x < PicW; ++x) {
      float top = base - rough * Fractal(float(x), float(k) * 50, 120 - float(k) * 12, 5, 100 + uint32_t(k));
      for (int y = std::max(0, int(top)); y < PicH; ++y) {
        float cover = std::clamp(float(y) + 1 - top, 0.0f, 1.0f);
        float mist = 0.12f * std::exp(-(float(y) - top) / 14) * (1.0f - 0.15f * float(k));
        float v = shade + mist + 0.03f * Fractal(float(x), float(y), 12, 3, 200 + uint32_t(k));
        l.at(x, y) += (std::max(0.0f, v) - l.at(x, y)) * cover;
      }
    }
  }
  FromBrightness(l, pic, 0, 256);
  return pic;
}

Picture MakeClosing() {
  Picture pic;
  const std::vector<Stop> ramp = {{0, {0, 0, 0}},           {0.25f, {0.05f, 0.04f, 0.2f}},
                                  {0.5f, {0.1f, 0.36f, 0.5f}}, {0.78f, {0.74f, 0.86f, 0.82f}},
                                  {1, {1, 1, 0.97f}}};
  PutRamp(pic.palette, 0, 256, ramp);
  Mask l(PicW, PicH);
  Stars(l, 77, 220, 200);
  // A planet below the horizon, lit from behind: a bright rim and a faint face.
  const float pcx = 160, pcy = 470, pr = 330;
  for (int y = 0; y < PicH; ++y)
    for (int x = 0; x < PicW; ++x) {
      float r = std::hypot(float(x) - pcx, float(y) - pcy);
      float inside = std::clamp(pr - r, 0.0f, 1.0f);
      float rim = std::exp(-std::fabs(r - pr) / 3.5f) * (0.75f + 0.25f * (1 - std::fabs(float(x) - 160) / 160));
      float air = r > pr ? 0.35f * std::exp(-(r - pr) / 18) : 0.0f;
      float face = 0.1f + 0.12f * Fractal(float(x), float(y) * 2, 40, 4, 8);
      float v = l.at(x, y) * (1 - inside) + inside * face;
      l.at(x, y) = std::min(1.0f, std::max(v + air, rim));
    }
  Mask q(PicW, PicH), words(PicW, PicH), group(PicW, PicH);
  DrawText(q, "Q71", FontSerifBold, 64, 160, 78, 2);
  DrawText(group, "Velkor-Tandemics", FontCondensedBold, 16, 160, 100, 2);
  DrawText(words, "...we live, we die, we multiply...", FontSans, 12, 160, 182, 0.4f);
  Mask glow = Blur(Dilate(q, 2), 6);
  Mask bevel = InsideDistance(q, 4);
  for (size_t i = 0; i < l.v.size(); ++i) {
    float letters = q.v[i] * (0.55f + 0.45f * bevel.v[i] / 4.0f);
    l.v[i] = std::max({l.v[i] + 0.3f * glow.v[i], letters, 0.8f * group.v[i], 0.92f * words.v[i]});
  }
  FromBrightness(l, pic, 0, 256);
  return pic;
}

Picture MakeFontSheet() {
  Picture pic;
  PutRamp(pic.palette, 0, 256,
          {{0, {0, 0, 0}}, {0.4f, {0.1f, 0.15f, 0.45f}}, {0.8f, {0.55f, 0.75f, 1}}, {1, {1, 1, 1}}});
  Mask l(PicW, PicH);
  for (int ch = 32; ch < 128; ++ch) {
    int cell = ch - 32, cx = (cell % 16) * 20, cy = (cell / 16) * 33;
    Mask m(PicW, PicH);
    std::string s(1, char(ch == 127 ? '#' : ch));
    DrawText(m, s, FontMonoBold, 24, float(cx) + 10, float(cy) + 25);
    for (int y = cy; y < cy + 33; ++y)
      for (int x = cx; x < cx + 20; ++x) {
        float shade = 1.0f - 0.55f * float(y - cy) / 33;  // lit from above
        l.at(x, y) = std::max(l.at(x, y), m.at(x, y) * shade);
      }
  }
  FromBrightness(l, pic, 0, 256);
  return pic;
}

Picture MakeMetalMap() {
  Picture pic;
  pic.width = pic.height = 256;
  pic.pixels.assign(65536, 0);
  PutRamp(pic.palette, 0, 256,
          {{0, {0, 0, 0}},           {0.15f, {0.05f, 0.06f, 0.13f}}, {0.45f, {0.28f, 0.33f, 0.5f}},
           {0.75f, {0.68f, 0.71f, 0.78f}}, {0.92f, {1, 0.96f, 0.88f}},  {1, {1, 1, 1}}});
  // Chrome: a bright sky above the horizon (high v, the top of a ball mapped by its normals)
  // and a dark ground below, both depending on the row alone; over it plates of brushed steel 64
  // texels square, bevelled and riveted. Everything repeats every 64 columns and the rows change
  // slowly, so the same bytes laid out 320 wide (the screen picture) show the same plates, 64
  // wide and 51 tall, and level bands, unsheared.
  constexpr double Tau = 2 * 3.14159265358979323846;
  auto value = [&](int u, int v) {
    const double e = (v - 128.0) / 127.0;  // elevation
    const double sky = 0.84 - 0.34 * std::pow(std::max(0.0, e), 0.7);
    // both 0.5 at the poles: the map wraps from the top row to the bottom one
    const double ground = 0.18 + 0.32 * std::pow(std::max(0.0, -e), 0.6);
    const double horizon = std::clamp(e / 0.08 + 0.5, 0.0, 1.0);
    double val = ground + (sky - ground) * horizon;
    const int tu = u % 64, tv = v % 64;
    const double edge = std::min({tu, 63 - tu, tv, 63 - tv});
    double plate = 0.06 * std::cos(Tau * (tu + tv) / 128.0);  // a sheen across each plate
    // the brushing
    plate += 0.04 * std::sin(Tau * (3 * tu) / 64.0 + 1.7 * tv) * std::sin(Tau * 37 * v / 256.0);
    if (edge < 1) {
      plate = -0.22;  // the seam
    } else if (edge < 4) {  // the bevel: lit on the top and left, shaded on the bottom and right
      plate = std::min(tu, tv) == int(edge) ? 0.14 : -0.12;
    }
    for (int cu : {9, 54})
      for (int cv : {9, 54}) {
        const double dx = tu - cu, dy = tv - cv, r = std::sqrt(dx * dx + dy * dy);
        if (r < 2.5) {
          plate = 0.2 * std::clamp((-dx - dy) / 3.0 + 0.4, -1.0, 1.0);  // lit from the top left
        } else if (r < 3.5) {
          plate = -0.15;  // the rivet's shadow ring
        }
      }
    return std::clamp(val + plate * (0.6 + 0.6 * val), 0.06, 1.0);
  };
  for (int i = 0; i < 65536; ++i) {
    int u = i % 256, v = i / 256;
    pic.pixels[size_t(i)] = uint8_t(std::lround(value(u, v) * 255));
  }
  return pic;
}

Picture MakeLogoRelief() {
  Picture pic;
  PutRamp(pic.palette, 0, 256, {{0, {0, 0, 0}}, {1, {1, 1, 1}}});
  const int w = 256, h = 250;
  Mask text(w, h), small(w, h), ring(w, h);
  DrawText(text, "Q71", FontSerifBold, 92, 128, 158);
  DrawText(small, "VELKOR", FontCondensedBold, 22, 128, 66, 3);
  DrawText(small, "TANDEMICS", FontCondensedBold, 22, 128, 198, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float r = std::hypot(float(x) - 128, float(y) - 126);
      ring.at(x, y) = (r > 104 && r < 114) ? 1.0f : 0.0f;
    }
  Mask dText = InsideDistance(text, 6), dSmall = InsideDistance(small, 3), dRing = InsideDistance(ring, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float base = 40 + 14 * Fractal(float(x), float(y), 24, 3, 17);
      float hgt = base + 14 * dText.at(x, y) + 14 * dSmall.at(x, y) + 12 * dRing.at(x, y);
      pic.pixels[size_t(y) * w + x] = uint8_t(std::lround(std::clamp(hgt, 0.0f, 255.0f)));
    }
  return pic;
}

}  // namespace datagen
