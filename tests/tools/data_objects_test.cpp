// The objects of the data pack: file formats, capacities of their scenes, normals that match
// the surface, and faces wound so that each scene's face test keeps the side facing the eye.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tools/mesh.h"
#include "tools/mesh_view.h"
#include "tools/pack.h"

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
  // The ball has no normal file (computed at load from the winding): outward.
  Mesh kule;
  ObjectFile o = ParseCof(Pack().at("kule.cof"));
  for (auto& p : o.points) {
    kule.points.push_back({double(p[0]), double(p[1]), double(p[2])});
    double l = std::hypot(p[0], p[1], p[2]);
    kule.normals.push_back({p[0] / l, p[1] / l, p[2] / l});
  }
  kule.faces = o.faces;
  EXPECT_GT(OutwardShare(kule), 0.99);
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
