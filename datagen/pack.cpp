// The data pack: pictures, objects and normals, path, height fields, driver files, music.
#include "datagen/pack.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "sound/mse_format.h"
#include "datagen/art.h"
#include "datagen/height_field.h"
#include "datagen/mesh.h"
#include "datagen/path.h"
#include "datagen/song.h"

namespace datagen {

// Builds the demo's data files in memory and, separately, puts one file on disk. MakePack runs the
// generators in turn, passes their results through the matching encoders and appends name and
// bytes to one list, so the call order here is the pack order. Objects and their normals are
// encoded from the same mesh, which keeps the two files in step. WriteFileAtomic takes a name and
// bytes from any source and reports failure by exception.
std::vector<PackFile> MakePack() {
  std::vector<PackFile> files;
  auto pcx = [&](const char* name, const Picture& p) { files.emplace_back(name, EncodePCX(p)); };
  pcx("vellogi.pcx", MakeGroupLogo());
  pcx("crapf.pcx", MakeTitleCard());
  pcx("dir.pcx", MakeCredits(0));
  pcx("dir2.pcx", MakeCredits(1));
  pcx("atmos.pcx", MakeAtmosphere());
  pcx("discon.pcx", MakeClosing());
  pcx("font3.pcx", MakeFontSheet());
  pcx("metal1.pcx", MakeMetalMap());
  pcx("logoc.pcx", MakeLogoRelief());

  Mesh kuler = MakeKuler(), tvr = MakeTvr(), balls2 = MakeBalls2(), kule = MakeKule(), spel = MakeSpel();
  files.emplace_back("kuler.cof", EncodeCof(kuler));
  files.emplace_back("kuler.nrm", EncodeNrm(kuler));
  files.emplace_back("tvr.cof", EncodeCof(tvr));
  // Holds the normals of tvr although the base names differ; the other object and normal pairs
  // share theirs.
  files.emplace_back("gurk.nrm", EncodeNrm(tvr));
  files.emplace_back("balls2.cof", EncodeCof(balls2));
  files.emplace_back("balls2.nrm", EncodeNrm(balls2));
  files.emplace_back("kule.cof", EncodeCof(kule));
  // The flight scene turns the stored points three quarters about x, (x, y, z) to (x, -z, y),
  // and loads the normals afterwards: so its normal file holds the normals turned alike.
  Mesh spelTurned = spel;
  // A normal (0, 0, 1) becomes (0, -1, 0). Only the copy is turned, so spel.cof still gets the
  // unturned mesh.
  for (Vec3& n : spelTurned.normals) n = {n.x, -n.z, n.y};
  files.emplace_back("spel.cof", EncodeCof(spel));
  files.emplace_back("spel.nrm", EncodeNrm(spelTurned));

  files.emplace_back("cpix", EncodePath(MakeFlightPath()));
  HeightField hf = MakeHeightField();
  files.emplace_back("cpix.hei", hf.height);
  files.emplace_back("cpix.yo", hf.shade);

  for (const mse::Card& card : mse::Cards) {
    auto b = mse::Encode(card);
    files.emplace_back(std::string(card.file), std::vector<uint8_t>(b.begin(), b.end()));
  }
  files.emplace_back("dj2.gdm", MakeSong());
  return files;
}

void WriteFileAtomic(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  fs::path final = fs::path(dir) / name;
  fs::path temp = fs::path(dir) / ("." + name + ".tmp");
  std::FILE* f = std::fopen(temp.string().c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + temp.string());
  size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  bool ok = n == bytes.size() && std::fflush(f) == 0;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    fs::remove(temp);
    throw std::runtime_error("short write to " + temp.string());
  }
  std::error_code ec;
  fs::rename(temp, final, ec);
  if (ec) {
    fs::remove(temp);
    throw std::runtime_error("cannot rename to " + final.string() + ": " + ec.message());
  }
}

}  // namespace datagen
