// The pictures of the data pack: encoding, decoding as the demo's loader reads them, palettes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "display/pcx.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "datagen/art.h"
#include "datagen/pack.h"
#include "datagen/pcx_writer.h"

using namespace datagen;

namespace {

// The loader's reading: data from 128 to size - 769, runs of (c - C0h) copies, palette >> 2.
struct Decoded {
  std::vector<uint8_t> pixels;
  Palette6 palette{};
  bool linesOnRunBoundaries = true;
};

Decoded Decode(const std::vector<uint8_t>& f, size_t width = 320) {
  Decoded d;
  size_t end = f.size() - 769;
  for (size_t i = 128; i < end;) {
    uint8_t c = f[i++];
    if (c < 0xC0) {
      d.pixels.push_back(c);
    } else {
      size_t before = d.pixels.size();
      if (i < end) d.pixels.insert(d.pixels.end(), size_t(c - 0xC0), f[i++]);
      if (before / width != (d.pixels.size() - 1) / width) d.linesOnRunBoundaries = false;
    }
  }
  for (int i = 0; i < 768; ++i) d.palette[size_t(i)] = uint8_t(f[f.size() - 768 + size_t(i)] >> 2);
  return d;
}

const std::map<std::string, Picture>& Pictures() {
  static const std::map<std::string, Picture> pics = {
      {"vellogi.pcx", MakeGroupLogo()}, {"crapf.pcx", MakeTitleCard()},  {"dir.pcx", MakeCredits(0)},
      {"dir2.pcx", MakeCredits(1)},     {"atmos.pcx", MakeAtmosphere()}, {"discon.pcx", MakeClosing()},
      {"font3.pcx", MakeFontSheet()},   {"metal1.pcx", MakeMetalMap()},  {"logoc.pcx", MakeLogoRelief()}};
  return pics;
}

std::string TempDir(const char* name) {
  // Named after the process too: test runs side by side never share a folder.
  auto dir = std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace

TEST(DataPcxWriter, HardLinesRoundTrip) {
  // Long runs of a value that needs a count, lone values of C0h and more, alternating values.
  Picture p;
  for (int x = 0; x < 320; ++x) {
    p.pixels[size_t(x)] = 0xC5;
    p.pixels[320 + size_t(x)] = uint8_t(x % 2 ? 0xFF : 0xC0);
    p.pixels[640 + size_t(x)] = uint8_t(x);
    p.pixels[960 + size_t(x)] = uint8_t(x < 200 ? 7 : 0xC1);
  }
  for (int i = 0; i < 768; ++i) p.palette[size_t(i)] = uint8_t(i % 64);
  std::vector<uint8_t> f = EncodePCX(p);
  Decoded d = Decode(f);
  EXPECT_EQ(d.pixels, p.pixels);
  EXPECT_EQ(d.palette, p.palette);
  EXPECT_TRUE(d.linesOnRunBoundaries);
  EXPECT_EQ(f[f.size() - 769], 0x0C);
  // Header fields ordinary viewers check.
  EXPECT_EQ(f[0], 0x0A);
  EXPECT_EQ(f[1], 5);
  EXPECT_EQ(f[8] | f[9] << 8, 319);
  EXPECT_EQ(f[10] | f[11] << 8, 199);
  EXPECT_EQ(f[66] | f[67] << 8, 320);
  // 63 is widened to 255, so other programs show full brightness.
  EXPECT_EQ(f[f.size() - 768 + 63], 255);
}

TEST(DataPictures, DecodeToTheIntendedBytesAndKeepTheirPalettes) {
  for (const auto& [name, pic] : Pictures()) {
    SCOPED_TRACE(name);
    Decoded d = Decode(EncodePCX(pic), size_t(pic.width));
    EXPECT_EQ(pic.pixels.size(), size_t(pic.width) * size_t(pic.height));
    EXPECT_EQ(d.pixels, pic.pixels);
    EXPECT_EQ(d.palette, pic.palette);
    EXPECT_TRUE(d.linesOnRunBoundaries);
    for (uint8_t c : pic.palette) EXPECT_LE(c, 63);
  }
}

TEST(DataPictures, LoadWithTheDemosLoader) {
  std::string dir = TempDir("data_pictures_load");
  for (const auto& [name, bytes] : MakePack())
    if (name.ends_with(".pcx")) WriteFileAtomic(dir, name, bytes);
  platform::files::SetDataDir(dir);
  platform::ResetHeap();
  platform::Seg seg = platform::GetMem(65535);
  for (const auto& [name, pic] : Pictures()) {
    SCOPED_TRACE(name);
    std::fill_n(platform::SegPtr(seg), 65536, uint8_t(0x5A));
    LoadPCX(name, seg, 0);
    const uint8_t* p = platform::SegPtr(seg);
    EXPECT_TRUE(std::equal(pic.pixels.begin(), pic.pixels.end(), p));
    if (pic.pixels.size() < 65536) {
      EXPECT_EQ(p[pic.pixels.size()], 0x5A);  // nothing past the picture
    }
    EXPECT_TRUE(std::equal(pic.palette.begin(), pic.palette.end(), PicturePalette.begin()));
  }
  platform::FreeMem(seg, 65535);
}

TEST(DataPictures, SecondCreditsPageUsesTheFirstPagesPalette) {
  // The transition swaps in the second page without sending its palette.
  EXPECT_EQ(Pictures().at("dir.pcx").palette, Pictures().at("dir2.pcx").palette);
  EXPECT_NE(Pictures().at("dir.pcx").pixels, Pictures().at("dir2.pcx").pixels);
}

TEST(DataPictures, MetalPaletteRisesInBrightness) {
  // The emboss pass and the shade flashes read the metal palette as a light ramp.
  const Palette6& pal = Pictures().at("metal1.pcx").palette;
  int prev = -1;
  for (int i = 0; i < 256; ++i) {
    int lum = 3 * pal[size_t(i) * 3] + 6 * pal[size_t(i) * 3 + 1] + pal[size_t(i) * 3 + 2];
    EXPECT_GE(lum, prev) << "entry " << i;
    prev = lum;
  }
  EXPECT_EQ(pal[0] + pal[1] + pal[2], 0);
  EXPECT_EQ(pal[765] + pal[766] + pal[767], 3 * 63);
}

TEST(DataPictures, MetalMapFillsItsMapWrapsAndIsBrightestNearTheFrontNormal) {
  // Every byte of the 256 x 256 map it is loaded into, none of them colour 0 (the black that
  // an earlier scene's leftovers would show), and no seam where the map wraps. Every row
  // repeats every 64 columns: the same bytes shown as a 320-wide picture (a row there is a
  // map row and a quarter) keep each column of plates in place from row to row, unsheared.
  const Picture& pic = Pictures().at("metal1.pcx");
  const std::vector<uint8_t>& m = pic.pixels;
  ASSERT_EQ(pic.width, 256);
  ASSERT_EQ(m.size(), 65536u);
  EXPECT_EQ(std::count(m.begin(), m.end(), 0), 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_LE(std::abs(m[size_t(i) * 256] - m[size_t(i) * 256 + 255]), 2) << "row " << i;
    EXPECT_LE(std::abs(m[size_t(i)] - m[255 * 256 + size_t(i)]), 2) << "column " << i;
  }
  for (size_t v = 0; v < 256; ++v)
    for (size_t u = 0; u < 192; ++u) ASSERT_EQ(m[v * 256 + u], m[v * 256 + u + 64]) << "row " << v << " column " << u;
  // A polished ball: the highlight (the brightest texel) lies inside the disc of normals.
  auto it = std::max_element(m.begin(), m.end());
  int at = int(it - m.begin()), u = at % 256 - 128, v = at / 256 - 128;
  EXPECT_LT(u * u + v * v, 127 * 127);
  EXPECT_GT(*it, 240);
}

TEST(DataPictures, OpenInAnOrdinaryViewer) {
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "no Pillow";
  std::string dir = TempDir("data_pictures_viewer");
  for (const auto& [name, pic] : Pictures()) {
    WriteFileAtomic(dir, name, EncodePCX(pic));
    WriteFileAtomic(dir, name + ".size", std::vector<uint8_t>{uint8_t(pic.width), uint8_t(pic.width >> 8),
                                                              uint8_t(pic.height), uint8_t(pic.height >> 8)});
    WriteFileAtomic(dir, name + ".raw", pic.pixels);
    std::vector<uint8_t> pal8(pic.palette.begin(), pic.palette.end());
    for (auto& c : pal8) c = uint8_t(c << 2 | c >> 4);
    WriteFileAtomic(dir, name + ".pal", pal8);
  }
  std::string script = dir + "/check.py";
  std::ofstream(script) << "import sys, glob\n"
                           "from PIL import Image\n"
                           "for f in sorted(glob.glob(sys.argv[1] + '/*.pcx')):\n"
                           "    im = Image.open(f)\n"
                           "    w, h = __import__('struct').unpack('<HH', open(f + '.size', 'rb').read())\n"
                           "    assert im.format == 'PCX' and im.size == (w, h) and im.mode == 'P', f\n"
                           "    assert im.tobytes() == open(f + '.raw', 'rb').read(), f\n"
                           "    assert bytes(im.getpalette()[:768]) == open(f + '.pal', 'rb').read(), f\n"
                           "print('ok')\n";
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + dir).c_str()), 0);
}
