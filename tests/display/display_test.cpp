// Screen buffers, the blur, palettes and the PCX loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

namespace fs = std::filesystem;

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::console::SetEcho(false);
    platform::ResetHeap();
    platform::SetHeapBudget(platform::DefaultHeapBytes);
    platform::vga::Reset();
    dir_ = fs::temp_directory_path() / ("q71_display_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    platform::files::SetDataDir(dir_.string());
    AllocSharedBuffers();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A PCX file: 128 header bytes, the given pixel data, marker, palette.
  void WritePcx(const std::string& name, const std::vector<uint8_t>& data,
                const std::vector<uint8_t>& palette = std::vector<uint8_t>(768, 0)) {
    // The file comes to 128 + data + 1 + 768 bytes, which is 897 when there is no pixel data; the
    // size tests further down rest on that sum.
    std::ofstream f(dir_ / name, std::ios::binary);
    const std::vector<uint8_t> header(128, 0);
    f.write(reinterpret_cast<const char*>(header.data()), 128);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    f.put(0x0C);
    f.write(reinterpret_cast<const char*>(palette.data()), 768);
  }

  fs::path dir_;
};

uint8_t* Bytes(Seg s) { return platform::SegPtr(s); }

TEST_F(Display, ClearAndCopyTouchTheImageOnly) {
  uint8_t* screen = Bytes(ScreenSeg);
  // 320 * 200 is 64000, so this is the first byte past the image; it serves as a guard that
  // neither clearing nor copying may touch.
  screen[64000] = 5;
  ClearBuffer(ScreenSeg, 0x2A);
  EXPECT_EQ(screen[0], 0x2A);
  EXPECT_EQ(screen[63999], 0x2A);
  EXPECT_EQ(screen[64000], 5);
  // The source's guard byte differs from the target's 5, so a copy running one byte too far would
  // show up as 9.
  Bytes(NoiseSeg)[64000] = 9;
  Bytes(NoiseSeg)[63999] = 8;
  CopyBuffer(NoiseSeg, ScreenSeg);
  EXPECT_EQ(screen[63999], 8);
  EXPECT_EQ(screen[64000], 5);
}

TEST_F(Display, BlurSpreadsUpwardsAndLeavesTheEdgeOffsets) {
  uint8_t* b = Bytes(PicSeg);
  ClearBuffer(PicSeg, 0);
  // A single lit pixel at column 160 of row 100, far from the borders, makes the reach of one pass
  // visible.
  b[100 * 320 + 160] = 255;
  std::vector<uint8_t> before(b, b + 64000);
  BlurBuffer(PicSeg);
  EXPECT_EQ(b[100 * 320 + 160], 17);
  EXPECT_EQ(b[101 * 320 + 160], 31);
  int changed = 0;
  for (int p = 0; p < 64000; ++p)
    if (b[p] != before[p]) {
      ++changed;
      // The pass works in place, so values already blurred feed later pixels; the trace reaches
      // two rows up but only one row down.
      EXPECT_GE(p / 320, 98);
      EXPECT_LE(p / 320, 101);
    }
  EXPECT_EQ(changed, 22);

  // Offsets 0..320 and 63681..63999 are never rewritten.
  ClearBuffer(PicSeg, 200);
  b[64000] = 200;
  BlurBuffer(PicSeg);
  for (int p : {0, 320, 63681, 63999}) EXPECT_EQ(b[p], 200) << p;
}

TEST_F(Display, BlurOfAUniformImageDependsOnTheBytePastTheEnd) {
  uint8_t* b = Bytes(PicSeg);
  ClearBuffer(PicSeg, 100);
  b[64000] = 100;
  BlurBuffer(PicSeg);
  int lower = 0;
  // Rewritten offsets run from 321 to 63680. The last of them has offset 64000 directly below it
  // (63680 + 320), which is why that byte is set before blurring.
  for (int p = 321; p <= 63680; ++p) lower += b[p] != 100;
  EXPECT_LE(lower, 4);

  ClearBuffer(PicSeg, 100);
  b[64000] = 0;  // the loss at the first pixel spreads through the pass
  BlurBuffer(PicSeg);
  int dropped = 0;
  for (int p = 321; p <= 63680; ++p) dropped += b[p] <= 99;
  // The range holds 63360 pixels, so more than 60000 of them must have lost at least one step
  // because of a single dark byte outside the image.
  EXPECT_GT(dropped, 60000);
}

TEST_F(Display, FadeAndBrightenArithmetic) {
  Palette p{};
  // Components stay within 0..63, the range of the DAC, so a fade at the full level of 64 can be
  // compared for equality.
  for (int i = 0; i < 768; ++i) p[i] = uint8_t(i % 64);
  const Palette copy = p;
  Palette q{};
  FadePalette(p, 64, 0, 255);
  ReadPalette(q);
  EXPECT_EQ(q, p);
  FadePalette(p, 0, 0, 255);
  ReadPalette(q);
  EXPECT_EQ(q, Palette{});
  p[0] = 63;
  p[1] = 1;
  // Each component becomes value * level / 64, rounded down: 63 * 32 / 64 gives 31, and at level
  // 63 below 63 gives 62 and 1 gives 0.
  FadePalette(p, 32, 0, 0);
  ReadPalette(q);
  EXPECT_EQ(q[0], 31);
  FadePalette(p, 63, 0, 0);
  ReadPalette(q);
  EXPECT_EQ(q[0], 62);
  EXPECT_EQ(q[1], 0);
  p[0] = 50;
  p[1] = 55;
  // Brightening adds and then caps at 63: 50 + 10 is 60, while 55 + 10 would be 65 and stops at
  // 63.
  BrightenPalette(p, 10, 0, 0);
  ReadPalette(q);
  EXPECT_EQ(q[0], 60);
  EXPECT_EQ(q[1], 63);
  EXPECT_EQ(p[0], 50);  // the caller's palette is never changed
  (void)copy;
}

TEST_F(Display, PaletteRangesAreInclusiveAndMayBeEmpty) {
  Palette p;
  p.fill(40);
  // Sending an all-black palette first gives the DAC a known state, so entries outside the later
  // ranges must still read 0.
  FadePalette(Palette{}, 64, 0, 255);
  FadePalette(p, 64, 255, 255);
  Palette q{};
  ReadPalette(q);
  EXPECT_EQ(q[254 * 3], 0);
  EXPECT_EQ(q[255 * 3], 40);
  // Had entry 10 been sent, it would read 40 + 10 = 50 instead of 0.
  BrightenPalette(p, 10, 10, 9);  // sends nothing
  ReadPalette(q);
  EXPECT_EQ(q[10 * 3], 0);
}

TEST_F(Display, PcxRunsDecodeAcrossTheChunkBoundary) {
  // A run header as the last byte of the first chunk, its value the first of the next.
  std::vector<uint8_t> data(9999, 0x11);  // the first chunk is data bytes 0..9999
  // The top two bits mark a run and the low six hold its length, so 0xC5 means 5 pixels: offsets
  // 9999 to 10003. The decoder must keep the pending length while it reads the next chunk.
  data.push_back(0xC5);                        // run of 5 at the chunk boundary ...
  data.push_back(0x33);                        // ... its value in the second chunk
  data.push_back(0xC0);                        // a run of length 0 consumes its value
  data.push_back(0x44);
  data.push_back(0x22);
  WritePcx("split.pcx", data);
  ClearBuffer(PicSeg, 0xEE);
  LoadPCX("split.pcx", PicSeg, 0);
  const uint8_t* b = Bytes(PicSeg);
  EXPECT_EQ(b[9998], 0x11);
  for (int i = 9999; i < 10004; ++i) EXPECT_EQ(b[i], 0x33) << i;
  EXPECT_EQ(b[10004], 0x22);
  EXPECT_EQ(b[10005], 0xEE);  // fewer than 64000 bytes: the rest is untouched
}

TEST_F(Display, PcxPaletteAndEdgeSizes) {
  std::vector<uint8_t> pal(768, 0);
  // Palette bytes have 8 bits and the DAC takes 6, so the low two are dropped: 255 becomes 63, 128
  // becomes 32 and 3 becomes 0.
  pal[0] = 0xFF;
  pal[1] = 0x80;
  pal[2] = 0x03;
  WritePcx("empty.pcx", {}, pal);  // exactly 897 bytes: no pixel data
  ClearBuffer(PicSeg, 7);
  LoadPCX("empty.pcx", PicSeg, 0);
  EXPECT_EQ(Bytes(PicSeg)[0], 7);
  EXPECT_EQ(PicturePalette[0], 63);
  EXPECT_EQ(PicturePalette[1], 32);
  EXPECT_EQ(PicturePalette[2], 0);
  ShowPicturePalette();
  EXPECT_EQ(platform::vga::DacEntries()[0], 63);

  // Too much data: nothing is written past the target.
  std::vector<uint8_t> big;
  for (int i = 0; i < 1200; ++i) {
    big.push_back(0xFF);
    big.push_back(0x05);
  }  // 1200 * 63 = 75600 bytes
  // 75600 pixels exceed both limits, so one file tests the 64000-byte cap of the screen and the
  // 65536-byte cap of the noise block.
  WritePcx("big.pcx", big);
  Bytes(ScreenSeg)[64000] = 1;
  LoadPCX("big.pcx", ScreenSeg, 0);
  EXPECT_EQ(Bytes(ScreenSeg)[63999], 5);
  EXPECT_EQ(Bytes(ScreenSeg)[64000], 1);
  EXPECT_EQ(Bytes(ScreenSeg)[0], 5);
  LoadPCX("big.pcx", NoiseSeg, 0);  // a map block takes all 65536
  EXPECT_EQ(Bytes(NoiseSeg)[65535], 5);
}

TEST_F(Display, PcxMissingShortAndBlackFirst) {
  // Entry 3 starts at component 9 of the DAC; its red value of 10 shows whether a load has
  // blackened the palette.
  SetDacEntry(3, 10, 20, 30);
  ClearBuffer(PicSeg, 4);
  LoadPCX("nothing.pcx", PicSeg, 1);  // missing: nothing changes, DAC not blackened
  LoadPCX("", PicSeg, 1);
  EXPECT_EQ(Bytes(PicSeg)[0], 4);
  EXPECT_EQ(platform::vga::DacEntries()[9], 10);
  EXPECT_FALSE(platform::files::Exists(""));

  // 896 bytes is one short of the smallest accepted file, 897.
  std::ofstream(dir_ / "short.pcx", std::ios::binary) << std::string(896, '\0');
  try {
    LoadPCX("short.pcx", PicSeg, 0);
    FAIL() << "a file shorter than header and palette is refused";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 100);
  }

  WritePcx("ok.pcx", {0x01});
  // The upper-case name must find the lower-case file. The last argument blackens the DAC, which
  // is visible here because ShowPicturePalette isn't called.
  LoadPCX("OK.PCX", PicSeg, 1);
  EXPECT_EQ(platform::vga::DacEntries()[9], 0);
  EXPECT_EQ(Bytes(PicSeg)[0], 1);
}

TEST_F(Display, ModesClearTheScreen) {
  Bytes(ScreenSeg)[10] = 3;
  SetGraphMode();
  EXPECT_EQ(Bytes(ScreenSeg)[10], 0);
  platform::console::Write("x");
  SetTextMode();
  EXPECT_EQ(platform::console::Screen()[0], ' ');
}

}  // namespace
