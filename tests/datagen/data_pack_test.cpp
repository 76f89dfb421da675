// The pack as a whole: every file the timeline names, the same bytes on every run, the path
// and height files as their scenes read them, and the makedata program itself.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "sound/mse_format.h"
#include "datagen/mesh_view.h"
#include "datagen/pack.h"
#include "datagen/path.h"
#include "tests/support/paths.h"

using namespace datagen;

namespace {

std::map<std::string, std::vector<uint8_t>> PackMap() {
  std::map<std::string, std::vector<uint8_t>> m;
  for (auto& [name, bytes] : MakePack()) m[name] = bytes;
  return m;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(DataPack, HoldsEveryFileTheTimelineReadsAndIsTheSameEachRun) {
  const char* names[] = {"vellogi.pcx", "crapf.pcx", "dir.pcx",   "dir2.pcx",  "atmos.pcx",  "discon.pcx",
                         "font3.pcx",   "metal1.pcx", "logoc.pcx", "kuler.cof", "kuler.nrm",  "tvr.cof",
                         "gurk.nrm",    "balls2.cof", "balls2.nrm", "kule.cof", "spel.cof",   "spel.nrm",
                         "cpix",        "cpix.hei",  "cpix.yo",   "GUS.MSE",   "SB1X.MSE",   "SB2X.MSE",
                         "SBPRO.MSE",   "SB16.MSE",  "PAS.MSE",   "dj2.gdm"};
  auto first = PackMap();
  for (const char* n : names) EXPECT_TRUE(first.count(n)) << n;
  EXPECT_EQ(first, PackMap());
  for (const mse::Card& card : mse::Cards) {
    auto b = mse::Encode(card);
    EXPECT_EQ(first[std::string(card.file)], std::vector<uint8_t>(b.begin(), b.end()));
  }
}

// The pack is the same bytes on every processor and changes only on purpose: its checksum is held
// in tests/golden/datapack.tsv (scripts/regen-golden writes it with the golden frame log): CRC-32
// over every file in name order, each as its name, a NUL and its bytes; then each file's own.
TEST(DataPack, IsThePackWhoseChecksumIsHeld) {
  std::ifstream held(std::string(DEMO_SOURCE_DIR) + "/tests/golden/datapack.tsv");
  ASSERT_TRUE(held) << "tests/golden/datapack.tsv is missing";
  std::string heldPack;
  std::map<std::string, std::string> heldFiles;
  for (std::string line; std::getline(held, line);) {
    std::istringstream in(line);
    std::string kind, name, size, crc;
    in >> kind;
    if (kind == "pack") in >> heldPack;
    if (kind == "file" && in >> name >> size >> crc) heldFiles[name] = size + " " + crc;
  }
  auto hex = [](uLong v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08lx", v);
    return std::string(b);
  };
  uLong whole = crc32(0, nullptr, 0);
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : PackMap()) {
    whole = crc32(whole, reinterpret_cast<const Bytef*>(name.c_str()), uInt(name.size() + 1));
    whole = crc32(whole, bytes.data(), uInt(bytes.size()));
    files[name] = std::to_string(bytes.size()) + " " +
                  hex(crc32(crc32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
  }
  EXPECT_EQ(hex(whole), heldPack) << "the data pack changed: if on purpose, run scripts/regen-golden";
  for (const auto& [name, v] : files) EXPECT_EQ(v, heldFiles[name]) << name << " (size, CRC-32)";
  for (const auto& [name, v] : heldFiles) EXPECT_TRUE(files.count(name)) << name << " is no longer made";
}

TEST(DataPack, MakedataWritesThePackAtomicallyAndListsEachFile) {
  namespace fs = std::filesystem;
  fs::path out = fs::temp_directory_path() / ("data_pack_makedata_" + std::to_string(::getpid())) / "new" / "dir";
  fs::remove_all(out.parent_path().parent_path());
  std::string cmd = std::string(DEMO_BINARY_DIR) + "/datagen/makedata " + out.string();
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int lines = 0;
  for (int c; (c = std::fgetc(p)) != EOF;) lines += c == '\n';
  EXPECT_EQ(pclose(p), 0);
  auto pack = PackMap();
  EXPECT_EQ(lines, int(pack.size()));
  std::set<std::string> onDisk;
  for (auto& e : fs::directory_iterator(out)) onDisk.insert(e.path().filename().string());
  EXPECT_EQ(onDisk.size(), pack.size()) << "no temporary files left";
  for (auto& [name, bytes] : pack) EXPECT_EQ(ReadFile(out / name), bytes) << name;
}

TEST(DataPath, ParsesAsTheFlightSceneReadsIt) {
  auto pack = PackMap();
  const auto& b = pack.at("cpix");
  ASSERT_GE(b.size(), 31u);
  EXPECT_EQ((b.size() - 31) % 13, 0u) << "whole key records only";
  FlightPath p = DecodePath(b);
  EXPECT_EQ(p.object, "spel.cof");
  EXPECT_TRUE(pack.count(p.object));
  EXPECT_GT(p.scaleX, 0);
  // Six orders of about 7.5 s at 64 ticks (1.38 s) a key.
  EXPECT_GE(p.keys.size(), 40u);
  std::map<int, int> modes;
  for (auto& k : p.keys) ++modes[k.mode == 1 || k.mode == 2 ? k.mode : 0];
  EXPECT_GT(modes[1], 0);
  EXPECT_GT(modes[2], 0);
  EXPECT_GT(modes[0], 0);
}

TEST(DataPath, KeepsTheShipInViewThroughEveryRollOfThePattern) {
  // At each key pose, and half-way to the next, for every row's extra roll of angle A, the
  // ship's centre (the camera offset turned by M) lies in front and on the screen.
  FlightPath p = DecodePath(PackMap().at("cpix"));
  PathKey prev = p.start;
  for (size_t i = 0; i < p.keys.size(); ++i) {
    const PathKey& k = p.keys[i];
    for (double f : {0.5, 1.0}) {
      auto lerp = [&](int a, int b) { return a + (b - a) * f; };
      double cx = lerp(prev.camX, k.camX), cy = lerp(prev.camY, k.camY), cz = lerp(prev.camZ, k.camZ);
      auto angle = [&](uint16_t a, uint16_t b) {
        int d = int(b) - int(a);
        if (d > 32767) d -= 65536;
        if (d < -32768) d += 65536;
        return uint16_t(int(a) + int(d * f));
      };
      uint16_t b = angle(prev.b, k.b), c = angle(prev.c, k.c);
      for (int row = 0; row < 64; row += 7) {
        Rotation r = RotationM(uint16_t(angle(prev.a, k.a) + row * 512), b, c);
        double x = cx * r.m[0] + cy * r.m[1] + cz * r.m[2];
        double y = cx * r.m[3] + cy * r.m[4] + cz * r.m[5];
        double z = cx * r.m[6] + cy * r.m[7] + cz * r.m[8];
        SCOPED_TRACE(testing::Message() << "key " << i << " f " << f << " row " << row);
        ASSERT_LT(z, -200);
        EXPECT_LT(std::fabs(x * 256 / z), 150);
        EXPECT_LT(std::fabs(y * 256 / z), 90);
      }
    }
    prev = k;
  }
}

TEST(DataHeightField, RawFilesOfOneScreenWithShadesInTheRampsRange) {
  auto pack = PackMap();
  const auto& yo = pack.at("cpix.yo");
  const auto& hei = pack.at("cpix.hei");
  ASSERT_EQ(yo.size(), 64000u);
  ASSERT_EQ(hei.size(), 64000u);
  int within = 0;
  for (uint8_t s : yo) within += s <= 127;
  EXPECT_GT(within, 63000);
  // Heights use the whole wave table.
  EXPECT_EQ(*std::min_element(hei.begin(), hei.end()), 0);
  EXPECT_EQ(*std::max_element(hei.begin(), hei.end()), 255);
}
