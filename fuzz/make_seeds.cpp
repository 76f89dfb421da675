// Writes the seed inputs of every fuzz target into DIR/<target>/: the files of the generated data
// pack (joined into the targets' multi-part inputs) and small hand-made cases.
//   make_seeds DIR [--small]   --small: only inputs up to 8 KiB (the committed seeds)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "datagen/gdm_writer.h"
#include "datagen/pack.h"
#include "datagen/pcx_writer.h"
#include "sound/mse_format.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Low byte first, the order in which Options::Word reads. Negative values come out as two's
// complement (-200 becomes 38 FF), and bits above the low 16 are dropped, so 65000 and -536 give
// the same bytes.
Bytes Words(std::initializer_list<int> words) {
  Bytes b;
  for (int w : words) {
    b.push_back(uint8_t(w & 255));
    b.push_back(uint8_t((w >> 8) & 255));
  }
  return b;
}

// Plain concatenation inside one part. Use fuzz::Join between parts, since only that puts in the
// separator the targets cut at.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 4-colour stripe picture, as small as a valid file gets (one short run per line).
Bytes TinyPcx() {
  datagen::Picture pic;
  // Row 120 gets 120 / 50 = colour 2.
  for (int i = 0; i < datagen::PicBytes; ++i) pic.pixels[size_t(i)] = uint8_t((i / 320) / 50);
  for (int i = 0; i < 768; ++i) pic.palette[size_t(i)] = uint8_t(i % 64);
  return datagen::EncodePCX(pic);
}

// 31 bytes: a length byte, the name padded with zeros to 11, nine words and a last byte. Names
// must fit in 11 characters, as the length byte is not clamped here.
Bytes PathHeader(const std::string& name) {
  Bytes b{uint8_t(name.size())};
  for (size_t i = 0; i < 11; ++i) b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
  return Cat({b, Words({100, 100, 100, 1000, 2000, 3000, 10, -20, 30}), Bytes{1}});
}

// 13 bytes: six words, then the mode.
Bytes Key(int a, int b, int c, int x, int y, int z, uint8_t mode) {
  return Cat({Words({a, b, c, x, y, z}), Bytes{mode}});
}

// One channel, one pattern of a few notes, one short looped sample.
Bytes TinyGdm() {
  datagen::GdmSong song;
  song.title = "seed";
  song.pans = {8};
  song.orders = {0, 0};
  song.patterns.resize(1);
  // A note every eighth row, each one step higher than the last.
  for (int r = 0; r < datagen::GdmRows; r += 8) {
    auto& cell = song.patterns[0].rows[size_t(r)][0];
    cell.note = datagen::GdmNote(60 + r / 8);
    cell.sample = 1;
  }
  datagen::GdmSample s;
  s.name = "square";
  s.fileName = "sq.raw";
  // One square wave, 32 values high and 32 low; loopEnd = 64 makes the loop span all of it.
  for (int i = 0; i < 64; ++i) s.data.push_back(int16_t(i < 32 ? 12000 : -12000));
  s.loop = true;
  s.loopEnd = 64;
  song.samples.push_back(s);
  return datagen::WriteGdm(song);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds DIR [--small]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const bool small = argc > 2 && std::string(argv[2]) == "--small";
  std::map<std::string, Bytes> pack;
  for (auto& [name, bytes] : datagen::MakePack()) pack[name] = bytes;
  int written = 0;
  // Seeds over the limit are skipped without being counted; exactly 8192 bytes still passes.
  auto put = [&](const std::string& target, const std::string& name, const Bytes& bytes) {
    if (small && bytes.size() > 8192) return;
    fs::create_directories(dir / target);
    std::ofstream f(dir / target / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++written;
  };
  const Bytes sep(fuzz::Separator.begin(), fuzz::Separator.end());

  // Pictures.
  for (auto& [name, bytes] : pack)
    if (name.ends_with(".pcx")) put("pcx", name, bytes);
  put("pcx", "tiny.pcx", TinyPcx());
  Bytes runs(128, 0);  // header, runs split over no data, a run of 63 at the last data byte
  // Decodes to 63 + 1 + 1 = 65 bytes. The closing FF has no data byte left before the marker, so
  // the target's reference decoder drops it.
  runs.insert(runs.end(), {0xFF, 0x11, 0xC1, 0x22, 0x05, 0xFF});
  runs.push_back(0x0C);
  runs.resize(runs.size() + 768, 0x80);
  put("pcx", "runs.pcx", runs);

  // Objects: file, normals, settings.
  const Bytes settings = Cat({Words({1000, 2000, 3000}), Bytes{1, 0, 0x11}, Words({0, 0, -200}),
                              Words({32}), Words({0}), Bytes{7}, Words({200, 50, 100}),
                              Words({100, 200, 300})});
  const Bytes square = fuzz::SquareCof(), squareNrm = fuzz::SquareNrm();
  // Frame reads the settings as face mode 3, sort method 1 and flags 11h, whose bit 10h makes it
  // take 32 as Perspective. Steps 7 then centres, scales and rotates; the second Frame finds the
  // bytes used up and reads zeros.
  put("object", "square", fuzz::Join({square, squareNrm, settings}));
  put("object", "square_lines", fuzz::Join({square, squareNrm, Cat({Words({0, 0, 0}), Bytes{0, 2, 0}})}));
  // Two points, but the face names points 0, 1 and 9.
  put("object", "bad_face", Cat({Words({1, 0}), Words({0, 0, 0, 5, 5, 5}), Words({0, 1, 9})}));
  // Coordinates at both ends of the 16-bit range. The empty second part means no normals file, and
  // sort byte 3 picks method 4, for which Frame reads two more bytes before the flags.
  put("object", "far_points",
      fuzz::Join({Cat({Words({2, 0}), Words({32767, -32768, 32767, -32768, 32767, -32768, 0, 0, 0}),
                       Words({0, 1, 2})}),
                  {}, Cat({Words({0, 0, 0}), Bytes{1, 3, 0x01}, Words({32767, 32767, 32767})})}));
  for (const char* base : {"kuler", "spel", "kule", "balls2", "tvr"}) {
    const std::string cof = std::string(base) + ".cof";
    const std::string nrm = std::string(base) + ".nrm";
    if (!pack.count(cof)) continue;
    // Without normals an empty part holds the second place, so the settings stay third.
    if (pack.count(nrm)) put("object", base, fuzz::Join({pack[cof], pack[nrm], settings}));
    else put("object", base, fuzz::Join({pack[cof], {}, settings}));
  }

  // Flight paths: path file, object file, normals.
  if (pack.count("cpix")) put("path", "cpix", pack["cpix"]);
  // If spel.nrm is not in the pack, the lookup yields an empty part, which the target counts as
  // none.
  if (pack.count("cpix") && pack.count("spel.cof"))
    put("path", "cpix_spel", fuzz::Join({pack["cpix"], pack["spel.cof"], pack["spel.nrm"]}));
  const Bytes keys = Cat({Key(65000, 100, 32100, 74, -20, 30, 1), Key(0, 65535, 7, -32000, 32000, 5, 2),
                          Key(1, 2, 3, 4, 5, 6, 9)});
  // The three bytes at the end are too few for another key.
  put("path", "square", Cat({PathHeader("ship.cof"), keys, Bytes{1, 2, 3}}));
  put("path", "square_own", fuzz::Join({Cat({PathHeader("ship.cof"), keys}), square, squareNrm}));
  put("path", "header_only", PathHeader("ship.cof"));
  // The length byte says 250; the target cuts the name to 11.
  put("path", "long_name", Bytes(40, 250));

  // Height fields: heights, shades.
  if (pack.count("cpix.hei") && pack.count("cpix.yo"))
    put("height", "pack", fuzz::Join({pack["cpix.hei"], pack["cpix.yo"]}));
  put("height", "short", fuzz::Join({Bytes(300, 200), Bytes(100, 255)}));
  // With no second part, CPIX.YO is not written.
  put("height", "heights_only", Bytes(1000, 127));

  // Driver files: file, offset, mixer rate, buffer.
  for (const mse::Card& c : mse::Cards) {
    const auto e = mse::Encode(c);
    put("driver", std::string(c.file), Bytes(e.begin(), e.end()));
  }
  const auto gus = mse::Encode(mse::Cards[0]);
  // Five zero bytes come before the driver, and the words 5, 0 read back as the 32-bit offset 5.
  // Rate 8 and buffer 0 follow.
  put("driver", "offset", fuzz::Join({Cat({Bytes(5, 0), Bytes(gus.begin(), gus.end())}),
                                      Cat({Words({5, 0}), Words({8}), Words({0})})}));
  put("driver", "short", Bytes(gus.begin(), gus.begin() + 20));

  // Modules.
  if (pack.count("dj2.gdm")) put("module", "dj2.gdm", pack["dj2.gdm"]);
  put("module", "tiny.gdm", TinyGdm());
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
