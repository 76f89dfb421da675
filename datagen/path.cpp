// The flight path: the ship held in front of the viewer at a changing distance, seen from
// changing sides, with even, eased and still moves.
#include "datagen/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace datagen {
namespace {

// A small deterministic generator for the path's choices.
struct Dice {
  uint32_t s;
  int Range(int lo, int hi) {  // lo..hi inclusive
    s = s * 1664525u + 1013904223u;
    return lo + int((uint64_t(s >> 8) * uint64_t(hi - lo + 1)) >> 24);
  }
};

void Word(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v & 255));
  out.push_back(uint8_t((v >> 8) & 255));
}

void PutKey(std::vector<uint8_t>& out, const PathKey& k) {
  Word(out, k.a);
  Word(out, k.b);
  Word(out, k.c);
  Word(out, k.camX);
  Word(out, k.camY);
  Word(out, k.camZ);
  out.push_back(k.mode);
}

PathKey GetKey(const std::vector<uint8_t>& in, size_t at) {
  auto w = [&](size_t o) { return uint16_t(in[at + o] | in[at + o + 1] << 8); };
  return {w(0), w(2), w(4), int16_t(w(6)), int16_t(w(8)), int16_t(w(10)), in[at + 12]};
}

}  // namespace

// The scene turns the object about x by the row (angle A) after the third angle C and before
// B. A camera offset that C turns onto the x axis is left alone by that roll, and B near three
// quarters of a turn then carries it straight away from the viewer: so each key puts
// (CamX, CamY) = d (cos C, sin C) with C the key's third angle, B = 49152 plus a small sideways
// tilt, and d the distance.
FlightPath MakeFlightPath() {
  FlightPath p;
  p.object = "spel.cof";
  p.scaleX = p.scaleY = p.scaleZ = 150;
  Dice dice{71};
  auto pose = [&](int a, int tilt, int c, int d, int z, uint8_t mode) {
    double rad = c * 2 * std::numbers::pi / 65536;
    return PathKey{uint16_t(a & 0xFFFF), uint16_t(49152 + tilt), uint16_t(c & 0xFFFF),
                   int16_t(std::lround(d * std::cos(rad))), int16_t(std::lround(d * std::sin(rad))),
                   int16_t(z), mode};
  };
  p.start = pose(0, 0, 0, 900, 0, 0);  // far away: the first key flies it in
  int a = 0, c = 0;
  for (int k = 0; k < 60; ++k) {
    uint8_t mode = (k % 9 == 8) ? 0 : (k % 3 == 1 ? 1 : 2);
    int d = k == 0 ? 320 : dice.Range(260, 340);
    int tilt = dice.Range(-1200, 1200);
    int z = dice.Range(-24, 24);
    a += dice.Range(-14000, 14000);
    c = std::clamp(c + dice.Range(-5200, 5200), -9000, 9000);
    if (mode == 0) {
      // A still key: the scene keeps the pose it has; store that pose again.
      PathKey last = p.keys.empty() ? p.start : p.keys.back();
      last.mode = 0;
      p.keys.push_back(last);
      continue;
    }
    p.keys.push_back(pose(a, tilt, c, d, z, mode));
  }
  return p;
}

std::vector<uint8_t> EncodePath(const FlightPath& p) {
  std::vector<uint8_t> out(12, 0);
  size_t n = std::min<size_t>(p.object.size(), 11);
  out[0] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) out[1 + i] = uint8_t(p.object[i]);
  Word(out, p.scaleX);
  Word(out, p.scaleY);
  Word(out, p.scaleZ);
  PutKey(out, p.start);
  for (const auto& k : p.keys) PutKey(out, k);
  return out;
}

FlightPath DecodePath(const std::vector<uint8_t>& in) {
  FlightPath p;
  if (in.size() < 31) return p;
  p.object.assign(in.begin() + 1, in.begin() + 1 + std::min<int>(in[0], 11));
  p.scaleX = int16_t(in[12] | in[13] << 8);
  p.scaleY = int16_t(in[14] | in[15] << 8);
  p.scaleZ = int16_t(in[16] | in[17] << 8);
  p.start = GetKey(in, 18);
  for (size_t at = 31; at + 13 <= in.size(); at += 13) p.keys.push_back(GetKey(in, at));
  return p;
}

}  // namespace datagen
