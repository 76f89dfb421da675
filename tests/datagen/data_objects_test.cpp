// The objects of the data pack: file formats, capacities of their scenes, normals that match
// the surface, and faces wound so that each scene's face test keeps the side facing the eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "datagen/mesh.h"
#include "datagen/mesh_view.h"
#include "datagen/pack.h"

using namespace datagen;

namespace {

struct ObjectFile {
  uint16_t lastPoint = 0, lastFace = 0;
  std::vector<std::array<int16_t, 3>> points;
  std::vector<std::array<uint16_t, 3>> faces;
};

// The object file as its format reads: two highest indices, then points, then faces.
ObjectFile ParseCof(const std::vector<uint8_t>& b) {
  auto w = [&](size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); };
  ObjectFile o;
  o.lastPoint = w(0);
  o.lastFace = w(2);
  size_t at = 4;
  for (int i = 0; i <= o.lastPoint; ++i, at += 6) o.points.push_back({int16_t(w(at)), int16_t(w(at + 2)), int16_t(w(at + 4))});
  for (int j = 0; j <= o.lastFace; ++j, at += 6) o.faces.push_back({w(at), w(at + 2), w(at + 4)});
  EXPECT_EQ(at, b.size()) << "bytes after the last face";
  return o;
}

const std::map<std::string, std::vector<uint8_t>>& Pack() {
  static const auto pack = [] {
    std::map<std::string, std::vector<uint8_t>> m;
    for (auto& [name, bytes] : MakePack()) m[name] = bytes;
    return m;
  }();
  return pack;
}

// An object file with its normal file as the scenes load it, back into a mesh.
Mesh Load(const std::string& cof, const std::string& nrm) {
  ObjectFile o = ParseCof(Pack().at(cof));
  Mesh m;
  for (auto& p : o.points) m.points.push_back({double(p[0]), double(p[1]), double(p[2])});
  m.faces = o.faces;
  const auto& n = Pack().at(nrm);
  EXPECT_EQ(n.size(), 3u * (o.lastPoint + 1u));
  for (size_t i = 0; i < m.points.size(); ++i)
    m.normals.push_back({(n[3 * i] - 128) / 127.0, (n[3 * i + 1] - 128) / 127.0, (n[3 * i + 2] - 128) / 127.0});
  return m;
}

// Share of faces whose right-hand normal points the way of their corner normals.
double OutwardShare(const Mesh& m) {
  int out = 0;
  for (auto [a, b, c] : m.faces) {
    Vec3 pa = m.points[a], pb = m.points[b], pc = m.points[c];
    Vec3 u{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z}, w{pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
    Vec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    double d = 0;
    for (uint16_t i : {a, b, c}) d += n.x * m.normals[i].x + n.y * m.normals[i].y + n.z * m.normals[i].z;
    out += d > 0;
  }
  return double(out) / double(m.faces.size());
}

}  // namespace

TEST(DataObjects, FitTheirScenesAndIndexTheirOwnPoints) {
  // Copies per frame: five in the glow scene, two balls in the last scene, one elsewhere; the
  // engine holds 2500 faces and 1400 points (highest indices), counted per copy.
  const struct {
    const char* file;
    int copies;
  } cases[] = {{"kuler.cof", 5}, {"tvr.cof", 1}, {"balls2.cof", 1}, {"kule.cof", 2}, {"spel.cof", 1}};
  for (auto [file, copies] : cases) {
    SCOPED_TRACE(file);
    ObjectFile o = ParseCof(Pack().at(file));
    EXPECT_LE(copies * (o.lastFace + 1), 2501);
    EXPECT_LE(copies * (o.lastPoint + 1), 1401);
    for (auto& f : o.faces) {
      for (uint16_t i : f) EXPECT_LE(i, o.lastPoint);
      EXPECT_TRUE(f[0] != f[1] && f[1] != f[2] && f[0] != f[2]);
    }
    // No point may be on more than 255 face corners (normal calculation counts in a byte).
    std::vector<int> corners(o.lastPoint + 1u);
    for (auto& f : o.faces)
      for (uint16_t i : f) ++corners[i];
    for (int c : corners) EXPECT_TRUE(c > 0 && c < 256);
  }
}

TEST(DataObjects, NormalsAreUnitAndWindingSuitsEachScene) {
  // Glow, shuffled and twin-ball scenes keep positive cross products: wound outward. The zoom
  // and flight scenes keep negative ones: wound inward, normals still pointing out.
  const struct {
    const char* cof;
    const char* nrm;
    bool outward;
  } cases[] = {{"kuler.cof", "kuler.nrm", true},
               {"tvr.cof", "gurk.nrm", true},
               {"balls2.cof", "balls2.nrm", false}};
  for (auto [cof, nrm, outward] : cases) {
    SCOPED_TRACE(cof);
    Mesh m = Load(cof, nrm);
    for (const Vec3& n : m.normals) EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 0.03);
    EXPECT_GT(outward ? OutwardShare(m) : 1 - OutwardShare(m), 0.99);
  }
  // The two balls about one centre have no normal file (computed at load from the winding):
  // the big one, which the twin-ball scene shows from outside, wound outward; the small one,
  // which the emboss scene shows in front of the big one's far half, wound inward.
  ObjectFile o = ParseCof(Pack().at("kule.cof"));
  Mesh shells[2];  // [0] big, [1] small
  for (auto& p : o.points) {
    const double l = std::hypot(p[0], p[1], p[2]);
    for (Mesh& s : shells) {
      s.points.push_back({double(p[0]), double(p[1]), double(p[2])});
      s.normals.push_back({p[0] / l, p[1] / l, p[2] / l});
    }
  }
  for (auto& f : o.faces) {
    const auto& p = o.points[f[0]];
    shells[std::hypot(p[0], p[1], p[2]) < 60].faces.push_back(f);
  }
  ASSERT_FALSE(shells[0].faces.empty());
  ASSERT_FALSE(shells[1].faces.empty());
  EXPECT_GT(OutwardShare(shells[0]), 0.99);
  EXPECT_LT(OutwardShare(shells[1]), 0.01);
}

TEST(DataObjects, FlightNormalsMatchTheShipAfterItsQuarterTurns) {
  // The flight scene turns the points (x, y, z) to (x, -z, y) and then loads "spel.nrm".
  Mesh m = Load("spel.cof", "spel.nrm");
  for (Vec3& p : m.points) p = {p.x, -p.z, p.y};
  EXPECT_GT(1 - OutwardShare(m), 0.99);
}

TEST(DataObjects, EachSceneKeepsTheFacesTowardsTheEye) {
  // Over many poses, the faces a scene's face test keeps are the ones facing the viewer.
  struct Case {
    const char* cof;
    const char* nrm;
    SceneView view;
    bool turned;   // the flight scene's quarter turns
    bool outward;  // wound so that the right-hand normal points out
  };
  const Case cases[] = {
      {"kuler.cof", "kuler.nrm", {92, -600, 160, 100, false, true, -32000, 0}, false, true},
      {"tvr.cof", "gurk.nrm", {32, -210, 160, 100, false, true, -32000, 0}, false, true},
      {"balls2.cof", "balls2.nrm", {32, -250, 160, 100, true, false, -32000, 0}, false, false},
      {"kule.cof", "kuler.nrm", {32, -600, 120, 90, false, true, -32000, 0}, false, true},
      {"spel.cof", "spel.nrm", {32, -450, 160, 100, true, false, -32000, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cof);
    Mesh m;
    ObjectFile o = ParseCof(Pack().at(c.cof));
    for (auto& p : o.points) m.points.push_back({double(p[0]), double(p[1]), double(p[2])});
    if (c.turned)
      for (Vec3& p : m.points) p = {p.x, -p.z, p.y};
    m.normals.assign(m.points.size(), {0, 0, 1});
    m.faces = o.faces;
    int agree = 0, total = 0;
    for (int k = 0; k < 24; ++k) {
      SceneView v = c.view;
      v.a = uint16_t(k * 7919), v.b = uint16_t(k * 3571), v.c = uint16_t(k * 12011);
      for (const ProjectedFace& f : Project(m, v).faces) {
        if (std::abs(f.cross) <= 2) continue;  // edge-on: rounding decides
        agree += f.kept == (f.facing == c.outward);
        ++total;
      }
    }
    EXPECT_GT(double(agree) / total, 0.97);
  }
}

namespace {

// The points moved as CenterObject moves them: the middle of the box to the origin (32-bit
// divisions truncating toward zero).
void CentreByBox(Mesh& m) {
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (const Vec3& p : m.points) {
    const double q[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], q[k]), hi[k] = std::max(hi[k], q[k]);
  }
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = -std::trunc((hi[k] + lo[k]) / 2);
  for (Vec3& p : m.points) p = {p.x + d[0], p.y + d[1], p.z + d[2]};
}

struct ScreenBox {
  bool any = false;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
};

// The screen box of the faces the view keeps.
ScreenBox KeptBox(const Mesh& m, const SceneView& v) {
  Projection p = Project(m, v);
  ScreenBox b;
  for (const ProjectedFace& f : p.faces) {
    if (!f.kept) continue;
    b.any = true;
    for (uint16_t i : m.faces[f.face]) {
      b.x0 = std::min(b.x0, p.sx[i]), b.x1 = std::max(b.x1, p.sx[i]);
      b.y0 = std::min(b.y0, p.sy[i]), b.y1 = std::max(b.y1, p.sy[i]);
    }
  }
  return b;
}

// The screen pixels the kept faces cover (corner on the edge counts).
std::vector<bool> Coverage(const Mesh& m, const SceneView& v) {
  Projection p = Project(m, v);
  std::vector<bool> c(64000);
  for (const ProjectedFace& f : p.faces) {
    if (!f.kept) continue;
    const auto& t = m.faces[f.face];
    const int x[3] = {p.sx[t[0]], p.sx[t[1]], p.sx[t[2]]}, y[3] = {p.sy[t[0]], p.sy[t[1]], p.sy[t[2]]};
    const int x0 = std::max(0, std::min({x[0], x[1], x[2]})), x1 = std::min(319, std::max({x[0], x[1], x[2]}));
    const int y0 = std::max(0, std::min({y[0], y[1], y[2]})), y1 = std::min(199, std::max({y[0], y[1], y[2]}));
    auto edge = [&](int i, int px, int py) {
      const int j = (i + 1) % 3;
      return int64_t(x[j] - x[i]) * (py - y[i]) - int64_t(y[j] - y[i]) * (px - x[i]);
    };
    for (int py = y0; py <= y1; ++py)
      for (int px = x0; px <= x1; ++px) {
        const int64_t e0 = edge(0, px, py), e1 = edge(1, px, py), e2 = edge(2, px, py);
        if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) c[size_t(py) * 320 + px] = true;
      }
  }
  return c;
}

}  // namespace

TEST(DataObjects, ShuffledSceneKeepsItsObjectInView) {
  // The scene turns the object about a point CamX = 100 off its centre and bobs it by CamY:
  // some kept face must reach the screen in nine poses out of ten, jolted or not.
  Mesh m = Load("tvr.cof", "gurk.nrm");
  CentreByBox(m);
  int seen = 0, poses = 0;
  for (uint32_t t = 0; t < 2600; t += 3)
    for (int jolt : {0, 14000}) {
      SceneView v{32, -110, 160, 100, false, true, -32000, -200, 100, 0, 0, 0, 0, 0};
      v.a = uint16_t(t * 128 + uint32_t(jolt)), v.b = uint16_t(t * 64 - uint32_t(jolt)), v.c = uint16_t(t * 40);
      v.camY = int(std::lround(std::sin(t / 128.0 * std::numbers::pi) * 50));
      ScreenBox b = KeptBox(m, v);
      seen += b.any && b.x1 >= 0 && b.x0 < 320 && b.y1 >= 0 && b.y0 < 200;
      ++poses;
    }
  EXPECT_GT(double(seen) / poses, 0.9);
}

TEST(DataObjects, ZoomRingStaysWholeInTheMiddle) {
  // The zoom scene inherits the camera offset the shuffled-object scene ends on (CamX = 100,
  // CamY = 47: the song's timing fixes it) and turns the ring about it with angles 256 t and
  // 512 t, jolted by 14000 now and then: the ring's kept faces stay whole on the screen and
  // about its middle. (A speck far out on the other side only steers the centring: the ring is
  // the faces about the turning point, nearly all of them.)
  Mesh m = Load("balls2.cof", "balls2.nrm");
  CentreByBox(m);
  const size_t all = m.faces.size();
  std::erase_if(m.faces, [&](const auto& f) {
    const Vec3& p = m.points[f[0]];
    return std::hypot(p.x + 100, p.y + 47, p.z) > 70;
  });
  EXPECT_GT(double(m.faces.size()) / double(all), 0.95);
  int whole = 0, middle = 0, poses = 0;
  for (uint32_t t = 0; t < 900; t += 3)
    for (int jolt : {0, 14000}) {
      SceneView v{32, -150, 160, 100, true, false, -32000, -320, 100, 47, 0, 0, 0, 0};
      v.a = uint16_t(t * 256 + uint32_t(jolt)), v.b = uint16_t(t * 512 - uint32_t(jolt));
      ScreenBox b = KeptBox(m, v);
      whole += b.any && b.x0 >= 0 && b.x1 < 320 && b.y0 >= 0 && b.y1 < 200;
      middle += b.any && std::abs((b.x0 + b.x1) / 2 - 160) < 60 && std::abs((b.y0 + b.y1) / 2 - 100) < 40;
      ++poses;
    }
  EXPECT_GT(double(whole) / poses, 0.9);
  EXPECT_GT(double(middle) / poses, 0.9);
}

TEST(DataObjects, GlowCopiesStandApart) {
  // Five copies turned about one centre: most of what each copy covers on the screen is its
  // own, so the five read as five and not as one cluster, and together they fill a good part
  // of the screen.
  Mesh m = Load("kuler.cof", "kuler.nrm");
  CentreByBox(m);
  double own = 0, screen = 0;
  int poses = 0;
  for (uint32_t t = 0; t < 9600; t += 97) {
    const uint16_t t8 = uint16_t(t * 8), t32 = uint16_t(t * 32), t64 = uint16_t(t * 64);
    const uint16_t angles[5][3] = {{t8, t32, t64},
                                   {uint16_t(799 - t8), uint16_t(2 * t32), uint16_t(t64 / 2 + 10000)},
                                   {uint16_t(46335 - t8), uint16_t(t32 / 2), uint16_t(2 * t64 + 18000)},
                                   {uint16_t(46335 - t32), uint16_t(t64 / 2), uint16_t(2 * t32 + 18000)},
                                   {uint16_t(46335 - t64), uint16_t(t32 / 2), uint16_t(2 * t32 + 18000)}};
    std::vector<uint8_t> copies(64000);
    for (auto& a : angles) {
      std::vector<bool> c = Coverage(m, {92, -600, 160, 100, false, true, -32000, 0, 0, 0, 0, a[0], a[1], a[2]});
      for (size_t i = 0; i < c.size(); ++i) copies[i] = uint8_t(copies[i] + c[i]);
    }
    const double covered = double(std::count_if(copies.begin(), copies.end(), [](uint8_t k) { return k > 0; }));
    const double once = double(std::count(copies.begin(), copies.end(), uint8_t(1)));
    own += covered > 0 ? once / covered : 0;
    screen += covered / 64000;
    ++poses;
  }
  EXPECT_GT(own / poses, 0.6);
  EXPECT_GT(screen / poses, 0.18) << "the ten balls fill a good part of the screen";
}

TEST(DataObjects, EmbossBallShowsItsOutline) {
  // The emboss scene swings the small ball (wobbled as it loads) between depth offsets -122 and
  // 22 with the music: over the farthest part of the swing its whole outline is on the screen.
  // The big ball's far half, seen from inside, is the backdrop behind it: only the small ball's
  // faces are boxed.
  ObjectFile o = ParseCof(Pack().at("kule.cof"));
  Mesh m;
  for (auto& p : o.points) m.points.push_back({double(p[0]), double(p[1]), double(p[2])});
  CentreByBox(m);
  for (auto& f : o.faces) {
    const Vec3& p = m.points[f[0]];
    if (std::hypot(p.x, p.y, p.z) < 60) m.faces.push_back(f);
  }
  ASSERT_FALSE(m.faces.empty());
  for (Vec3& p : m.points) {
    const double dz = std::round(std::cos(p.x / 100 * std::numbers::pi) * 10);
    const double dx = std::round(std::sin(p.y / 140 * std::numbers::pi) * 10);
    const double dy = std::round(std::cos(p.z / 100 * std::numbers::pi) * 10);
    p = {p.x + dx, p.y + dy, p.z + dz};
  }
  int whole = 0, side = 0, poses = 0;
  for (int row = 0; row < 128; ++row) {
    const int d = int(std::lround(std::sin(row / 64.0 * std::numbers::pi) * 72)) - 50;
    SceneView v{32, d, 160, 100, true, false, -32000, -50, 0, 0, 0, uint16_t(row * 811), uint16_t(row * 1999), uint16_t(row * 512)};
    ScreenBox b = KeptBox(m, v);
    whole += b.any && b.x0 >= 0 && b.x1 < 320 && b.y0 >= 0 && b.y1 < 200;
    side += b.any && b.x0 >= 0 && b.x1 < 320;  // its round sides at least
    ++poses;
  }
  EXPECT_GT(double(whole) / poses, 0.2);
  EXPECT_GT(double(side) / poses, 0.33);
}
