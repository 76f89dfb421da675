// The contact sheet: tiles of 320 x 200 under labels, three to a row.
#include "datagen/contact_sheet.h"

#include <png.h>

#include <algorithm>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "datagen/art.h"
#include "datagen/art_canvas.h"
#include "datagen/height_field.h"
#include "datagen/mesh.h"
#include "datagen/mesh_view.h"
#include "datagen/path.h"

namespace datagen {
namespace {

// Builds labelled tiles, pastes them into one RGB sheet and writes it as a PNG. Pictures and raw
// byte maps become tiles through a palette lookup; meshes are drawn by DrawView over a checkered
// background, with the poses of their scenes. WriteContactSheet collects the tiles first, because
// their number sets the sheet's height, and then places them in the order they were added. Colours
// stay floats until Sheet::Put turns them into bytes.
constexpr int Cols = 3, LabelH = 16, Gap = 6;
constexpr int TileW = PicW + Gap, TileH = PicH + LabelH + Gap;

// The size follows from the tile count: three columns give 3 * 326 + 6 = 984 pixels across, and
// six rows give 6 * 222 + 6 = 1338 down. The fill value 24 is the dark grey left between tiles.
struct Sheet {
  int w, h;
  std::vector<uint8_t> rgb;
  Sheet(int rows) : w(Cols * TileW + Gap), h(rows * TileH + Gap), rgb(size_t(w) * h * 3, 24) {}
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    p[0] = uint8_t(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255));
    p[1] = uint8_t(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255));
    p[2] = uint8_t(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255));
  }
};

// Palette components are 6-bit, so 63 maps to exactly 1.
Rgb Entry(const Palette6& pal, uint8_t i) {
  return {pal[i * 3u] / 63.0f, pal[i * 3u + 1] / 63.0f, pal[i * 3u + 2] / 63.0f};
}

// Each tile: a label and a 320 x 200 canvas.
struct Tile {
  std::string label;
  Canvas canvas;
};

// The width is the row length at which the bytes are read, at most PicW. At 256 the 64,000 bytes
// make 250 rows, of which the first 200 are shown, centred with 32 columns of background on either
// side.
Tile FromPicture(const std::string& label, const Picture& p, int width = PicW) {
  Tile t{label, {}};
  int rows = PicBytes / width, left = (PicW - width) / 2;
  for (int y = 0; y < std::min(rows, PicH); ++y)
    for (int x = 0; x < width; ++x) t.canvas.at(left + x, y) = Entry(p.palette, p.pixels[size_t(y) * width + x]);
  return t;
}

// The bytes are read in rows of PicW, so b must hold a full picture.
Tile FromBytes(const std::string& label, const std::vector<uint8_t>& b, const Palette6& pal) {
  Picture p;
  p.pixels = b;
  p.palette = pal;
  return FromPicture(label, p);
}

// The shade ramp the height-field scene sets: entry i = ((i/2 + s) / 2, i/2, i/2), s the sine.
Palette6 ShadeRamp() {
  Palette6 pal{};
  // Entry 0 and those from 128 up stay black. For i = 100 the sine gives 59 and i/2 is 50, so the
  // entry is (54, 50, 50); at i = 127 the red reaches 63, the 6-bit limit.
  for (int i = 1; i < 128; ++i) {
    int s = int(std::lround(63 * std::sin(i * 3.14159265358979 / 255)));
    pal[size_t(i) * 3] = uint8_t((i / 2 + s) / 2);
    pal[size_t(i) * 3 + 1] = pal[size_t(i) * 3 + 2] = uint8_t(i / 2);
  }
  return pal;
}

void Background(Canvas& c) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) c.at(x, y) = ((x / 16 + y / 16) % 2) ? Rgb{0.08f, 0.08f, 0.1f} : Rgb{0.11f, 0.11f, 0.13f};
}

// Steps the scene's clock and keeps the pose whose object centre lands nearest the screen
// centre while staying well in front.
template <typename Pose>
void NearestToCentre(SceneView& v, Pose pose) {
  double best = 1e30;
  SceneView keep = v;
  for (uint32_t t = 0; t < 4000; ++t) {
    // Each trial starts from the caller's view, so pose needs to set just the fields that change
    // with the tick.
    SceneView s = v;
    pose(t, s);
    Rotation r = RotationM(s.a, s.b, s.c);
    // Rotates the offset (camX, camY, 0) to find where the object's centre lands; camZ is left
    // out, so this suits views where it is 0.
    double x = s.camX * r.m[0] + s.camY * r.m[1], y = s.camX * r.m[3] + s.camY * r.m[4];
    double z = s.camX * r.m[6] + s.camY * r.m[7];
    // The penalty of 1000 outweighs the sideways distances here, at most about 112, so a pose too
    // near the viewer wins only if no other exists. Equal scores keep the earliest tick.
    double score = std::hypot(x, y) + (z > -60 ? 1000 : 0);
    if (score < best) best = score, keep = s;
  }
  v = keep;
}

}  // namespace

void WriteContactSheet(const std::string& pngPath) {
  std::vector<Tile> tiles;
  tiles.push_back(FromPicture("vellogi.pcx  group logo", MakeGroupLogo()));
  tiles.push_back(FromPicture("crapf.pcx  title card", MakeTitleCard()));
  tiles.push_back(FromPicture("dir.pcx  credits 1", MakeCredits(0)));
  tiles.push_back(FromPicture("dir2.pcx  credits 2", MakeCredits(1)));
  tiles.push_back(FromPicture("atmos.pcx", MakeAtmosphere()));
  tiles.push_back(FromPicture("discon.pcx  closing", MakeClosing()));
  tiles.push_back(FromPicture("font3.pcx", MakeFontSheet()));
  Picture metal = MakeMetalMap();
  tiles.push_back(FromPicture("metal1.pcx  as a 256-wide map", metal, 256));
  tiles.push_back(FromPicture("metal1.pcx  as shown (320 wide)", metal));
  tiles.push_back(FromPicture("logoc.pcx  relief, 256-wide", MakeLogoRelief(), 256));
  HeightField hf = MakeHeightField();
  Palette6 grey{};
  // Drops two bits to fit the 6-bit palette: height 255 becomes 63.
  for (int i = 0; i < 256; ++i) grey[size_t(i) * 3] = grey[size_t(i) * 3 + 1] = grey[size_t(i) * 3 + 2] = uint8_t(i >> 2);
  tiles.push_back(FromBytes("cpix.yo  shades (scene ramp)", hf.shade, ShadeRamp()));
  tiles.push_back(FromBytes("cpix.hei  heights", hf.height, grey));

  const Rgb steel{0.75f, 0.8f, 0.95f}, gold{1, 0.8f, 0.45f};
  {
    Tile t{"kuler  5 copies, glow scene", {}};
    Background(t.canvas);
    Mesh m = MakeKuler();
    uint16_t t8 = 1600, t32 = 6400, t64 = 12800;
    // The casts wrap the sums to 16 bits as the angle variables do: 799 - 1600 = -801 becomes
    // 64735.
    const uint16_t angles[5][3] = {{t8, t32, t64},
                                   {uint16_t(799 - t8), uint16_t(2 * t32), uint16_t(t64 / 2 + 10000)},
                                   {uint16_t(46335 - t8), uint16_t(t32 / 2), uint16_t(2 * t64 + 18000)},
                                   {uint16_t(46335 - t32), uint16_t(t64 / 2), uint16_t(2 * t32 + 18000)},
                                   {uint16_t(46335 - t64), uint16_t(t32 / 2), uint16_t(2 * t32 + 18000)}};
    for (auto& a : angles) {
      // The initialisers are positional; the last six are camX, camY, camZ and the angles a, b, c,
      // so a change in the order of SceneView's fields must be repeated in each view here.
      SceneView v{92, -600, 160, 100, false, true, -32000, 0, 0, 0, 0, a[0], a[1], a[2]};
      DrawView(t.canvas, m, v, steel);
    }
    tiles.push_back(std::move(t));
  }
  {
    Tile t{"tvr  shuffled scene (CamX 100)", {}};
    Background(t.canvas);
    // The object turns about a point 100 units off its centre: show the tick at which it passes
    // nearest the middle of the screen.
    SceneView v{32, -110, 160, 100, false, true, -32000, -200, 100, 0, 0, 0, 0, 0};
    NearestToCentre(v, [](uint32_t tick, SceneView& s) {
      // The angles wrap at 16 bits: a repeats after 512 ticks, b after 1024. camY swings between
      // -50 and 50 with a period of 256 ticks, reaching 50 at tick 64.
      s.a = uint16_t(tick * 128), s.b = uint16_t(tick * 64), s.c = uint16_t(tick * 40);
      s.camY = int(std::lround(std::sin(tick / 128.0 * 3.14159265358979) * 50));
    });
    DrawView(t.canvas, MakeTvr(), v, steel);
    tiles.push_back(std::move(t));
  }
  {
    Tile t{"balls2  zoom scene (CamX 100, CamY 47)", {}};
    Background(t.canvas);
    // The offset the shuffled scene leaves; the ring is built about it and so turns in place.
    const uint32_t tick = 40;
    SceneView v{32, -150, 160, 100, true, false, -32000, -320, 100, 47, 0, uint16_t(tick * 256), uint16_t(tick * 512), 0};
    DrawView(t.canvas, MakeBalls2(), v, gold);
    tiles.push_back(std::move(t));
  }
  {
    Tile t{"kule  emboss scene, depth -122", {}};
    Background(t.canvas);
    SceneView v{32, -122, 160, 100, true, false, -32000, -50, 0, 0, 0, 3000, 2000, 9000};
    DrawView(t.canvas, MakeKule(), v, steel);
    tiles.push_back(std::move(t));
  }
  {
    Tile t{"kule x150  twin ball scene", {}};
    Background(t.canvas);
    Mesh m = MakeKule();
    // Even scaling leaves directions alone, so the normals need no change.
    for (Vec3& p : m.points) p = {p.x * 1.5, p.y * 1.5, p.z * 1.5};
    // The first angle is -6400 wrapped to 16 bits, the opposite of the near ball's. The far ball
    // is drawn first and the near one after it on the same canvas.
    SceneView far{32, -900, 240, 130, false, true, -32000, -300, 0, 0, 0, uint16_t(65536 - 6400), 3200 + 32768, 1600};
    SceneView near{32, -600, 120, 90, false, true, -32000, -300, 0, 0, 0, 6400, 3200, 1600};
    DrawView(t.canvas, m, far, steel);
    DrawView(t.canvas, m, near, steel);
    tiles.push_back(std::move(t));
  }
  {
    Tile t{"spel  flight scene, key 3", {}};
    Background(t.canvas);
    Mesh m = MakeSpel();
    for (Vec3& p : m.points) p = {p.x, -p.z, p.y};  // the scene's three-quarter turn about x
    // Normals get the same turn as the points; otherwise they would no longer match the faces.
    for (Vec3& n : m.normals) n = {n.x, -n.z, n.y};
    FlightPath path = MakeFlightPath();
    const PathKey& k = path.keys[3];
    // The key supplies the position and the angles, with a advanced by 20 * 512 = 10240 and
    // wrapped to 16 bits. The path must have at least four keys.
    SceneView v{32, 0, 160, 100, true, false, -32000, -300, k.camX, k.camY, k.camZ, uint16_t(k.a + 20 * 512), k.b, k.c};
    DrawView(t.canvas, m, v, gold);
    tiles.push_back(std::move(t));
  }

  // Rounds up so that a part-filled row still gets its space: 18 tiles make 6 rows, 19 would make
  // 7.
  int rows = int((tiles.size() + Cols - 1) / Cols);
  Sheet sheet(rows);
  for (size_t i = 0; i < tiles.size(); ++i) {
    // Tile 4 sits in column 1, row 1, at x = 6 + 326 = 332 and y = 6 + 222 = 228.
    int ox = Gap + int(i % Cols) * TileW, oy = Gap + int(i / Cols) * TileH;
    // The label has a mask of its own size, so a long text is cut at the tile's edges. The
    // baseline at 12 leaves room below for descenders.
    Mask label(PicW, LabelH);
    DrawText(label, tiles[i].label, FontSans, 11, PicW / 2.0f, 12);
    for (int y = 0; y < LabelH; ++y)
      for (int x = 0; x < PicW; ++x) {
        float a = label.at(x, y);
        // Uncovered pixels keep the sheet's grey. The text colour starts at 0.1, close to that
        // grey, so faint glyph edges blend in.
        if (a > 0) sheet.Put(ox + x, oy + y, {0.1f + 0.8f * a, 0.1f + 0.8f * a, 0.1f + 0.8f * a});
      }
    for (int y = 0; y < PicH; ++y)
      for (int x = 0; x < PicW; ++x) sheet.Put(ox + x, oy + LabelH + y, tiles[i].canvas.at(x, y));
  }
  // libpng's simplified interface expects a zeroed structure with the version set.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(sheet.w);
  img.height = png_uint_32(sheet.h);
  img.format = PNG_FORMAT_RGB;
  // A row stride of 0 means tightly packed rows, as Sheet stores them. On failure libpng leaves
  // the reason in img.message.
  if (!png_image_write_to_file(&img, pngPath.c_str(), 0, sheet.rgb.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + pngPath + ": " + img.message);
}

}  // namespace datagen
