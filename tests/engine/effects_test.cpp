// The light map, the shade ramp, the buffer passes, the row table and the timer rate.
#include "engine/effects.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using Effects = EngineTest;

// Offsets run row * 256 + column, so row and column must both stay in 0..255 for a byte of the
// map.
uint8_t At(const BigBuffer& b, int row, int column) {
  return platform::SegPtr(b.Seg)[row * 256 + column];
}

TEST_F(Effects, LightMapBytes) {
  BigBuffer map;
  AllocBigBuffer(map);
  const uint32_t seed = platform::RandSeed();
  MakeLightMap(map, 0, 0);
  // With a noise argument of 0 the generator must not be drawn from at all, so the seed has to
  // come back unchanged.
  EXPECT_EQ(platform::RandSeed(), seed);
  for (auto [r, c] : {std::pair{127, 127}, {128, 128}, {126, 129}, {126, 126}, {129, 129}})
    EXPECT_EQ(At(map, r, c), 127) << r << "," << c;
  for (auto [r, c] : {std::pair{0, 0}, {255, 255}, {0, 127}, {0, 255}, {255, 0}, {127, 0}})
    EXPECT_EQ(At(map, r, c), 1) << r << "," << c;
  // The value falls by one per column from the centre: 128 - (127 - 32) = 33, and column 223 is
  // its mirror, 255 - 32.
  EXPECT_EQ(At(map, 127, 32), 33);
  EXPECT_EQ(At(map, 127, 223), 33);
  EXPECT_EQ(At(map, 125, 127), 126);
  int zeros = 0;
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) {
      zeros += At(map, r, c) == 0;
      ASSERT_EQ(At(map, r, c), At(map, 255 - r, c));
      ASSERT_EQ(At(map, r, c), At(map, r, 255 - c));
    }
  EXPECT_EQ(zeros, 0);

  MakeLightMap(map, 200, 0);
  EXPECT_EQ(At(map, 127, 127), 71);  // (127 + 200) mod 256
  EXPECT_EQ(At(map, 127, 55), 1);  // v = 56: 56 + 200 = 256 -> 0 -> 1
  // The corner gives 200, not 201: its raw value is 0, the offset is added first, and just a
  // result of 0 is raised to 1.
  EXPECT_EQ(At(map, 0, 0), 200);

  MakeLightMap(map, 0, 5);  // noise uses the run-time generator and stays within the cap
  EXPECT_NE(platform::RandSeed(), seed);
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) ASSERT_TRUE(At(map, r, c) >= 1 && At(map, r, c) <= 127);
  FreeBigBuffer(map);
}

TEST_F(Effects, ShadePalette) {
  auto entry = [](int i) {
    const auto& dac = platform::vga::DacEntries();
    return std::array<int, 3>{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]};
  };
  MakeShadePalette(0);
  EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(entry(1), (std::array<int, 3>{0, 0, 0}));
  // Red climbs faster than green and blue (6 against 5 at step 10, 38 against 32 at step 64) until
  // all three end at 63, the top of a six-bit DAC component.
  EXPECT_EQ(entry(10), (std::array<int, 3>{6, 5, 5}));
  EXPECT_EQ(entry(64), (std::array<int, 3>{38, 32, 32}));
  EXPECT_EQ(entry(127), (std::array<int, 3>{63, 63, 63}));
  platform::vga::Reset();
  SetDacEntry(72, 1, 2, 3);
  SetDacEntry(199, 4, 5, 6);
  // Entry 200 starts non-zero so that the black expected there proves a write. Entries 72 and 199
  // lie just outside the ramp: 128 entries from 200 fill 200..255 and wrap to 0..71.
  SetDacEntry(200, 9, 9, 9);
  MakeShadePalette(200);
  EXPECT_EQ(entry(200), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(entry(210), (std::array<int, 3>{6, 5, 5}));
  EXPECT_EQ(entry((200 + 127) % 256), (std::array<int, 3>{63, 63, 63}));
  EXPECT_EQ(entry(72), (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(entry(199), (std::array<int, 3>{4, 5, 6}));
}

TEST_F(Effects, AverageBuffersPairsCarryAndEnds) {
  const Seg a = platform::GetMem(64000), b = platform::GetMem(64000), d = platform::GetMem(64000);
  uint8_t *pa = platform::SegPtr(a), *pb = platform::SegPtr(b), *pd = platform::SegPtr(d);
  std::memset(pd, 0xEE, 65536);
  pa[100] = 200, pa[101] = 100, pb[100] = 100, pb[101] = 50;
  pa[200] = 10, pa[201] = 20, pb[200] = 30, pb[201] = 40;
  pa[0] = pa[1] = pa[63998] = pa[63999] = 8;
  AverageBuffers(a, b, d);
  // Each pair is added as one little-endian word: 25800 + 12900 = 38700 = 972Ch. The high byte 151
  // halves to 75 and is stored first, the low byte 44 halves to 22 and is stored second.
  EXPECT_EQ(pd[100], 75);
  EXPECT_EQ(pd[101], 22);
  EXPECT_EQ(pd[200], 30);
  EXPECT_EQ(pd[201], 20);
  // The first and last pair of the 64000 bytes are not written, so the EEh fill survives there
  // although the source holds 8s. Offset 2 begins the first blended pair.
  for (int o : {0, 1, 63998, 63999}) EXPECT_EQ(pd[o], 0xEE) << o;
  EXPECT_EQ(pd[2], 0);
  // The same buffer three times: each pair is read before it is written.
  AverageBuffers(a, a, a);
  // 25800 + 25800 = 51600 = C990h: high byte 201, low byte 144, halved and mirrored.
  EXPECT_EQ(pa[100], 100);
  EXPECT_EQ(pa[101], 72);
}

TEST_F(Effects, SwapPairsAndRowTable) {
  const Seg s = platform::GetMem(64000), d = platform::GetMem(64000);
  uint8_t *ps = platform::SegPtr(s), *pd = platform::SegPtr(d);
  for (int i = 0; i < 64000; ++i) ps[i] = uint8_t(i * 7);
  // A marker directly behind the last pair shows a copy that runs one step too far.
  pd[64000] = 0xEE;
  SwapPairsCopy(s, d);
  for (int o = 0; o < 64000; o += 2) {
    ASSERT_EQ(pd[o], ps[o + 1]);
    ASSERT_EQ(pd[o + 1], ps[o]);
  }
  EXPECT_EQ(pd[64000], 0xEE);
  uint16_t table[256];
  MakeRowTable(table, 320);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[199], 63680);
  // Entries are kept modulo 65536: 255 * 320 = 81600 becomes 16064. A step of -1 likewise gives
  // 65535 in entry 1.
  EXPECT_EQ(table[255], uint16_t(255 * 320));
  MakeRowTable(table, -1);
  EXPECT_EQ(table[1], 65535);
}

TEST_F(Effects, SmoothMapExample) {
  const Seg m = platform::GetMem(65535);
  uint8_t* p = platform::SegPtr(m);
  const int c = 128 * 256 + 128;
  p[c] = 200;
  SmoothMap(m);
  // The values fit an in-place pass from the highest offset down, each byte becoming a quarter of
  // the sum of its four neighbours. The bytes right and below are done first and get 200 / 4 = 50,
  // then the centre gets (50 + 50) / 4 = 25.
  EXPECT_EQ(p[c], 25);
  EXPECT_EQ(p[c + 1], 50);
  EXPECT_EQ(p[c + 256], 50);
  // The left neighbour already sees new values: (25 + 12) / 4 = 9, with 12 coming from the byte
  // below it.
  EXPECT_EQ(p[c - 1], 9);
  EXPECT_EQ(p[c - 256], 9);
  EXPECT_EQ(p[c - 257], 4);
  EXPECT_EQ(p[c + 255], 12);
  EXPECT_EQ(p[c - 255], 12);
  // Wrap: offset 0 is left alone; offset 65535 reads offsets 0, 255 and 65279.
  std::memset(p, 0, 65536);
  p[0] = 100;
  p[255] = 100;
  SmoothMap(m);
  EXPECT_EQ(p[0], 100);
  EXPECT_EQ(p[65535], 50);
}

TEST_F(Effects, TimerRates) {
  struct Case {
    uint16_t rate;
    // Wider than the rate, because a rate of 0 stands for the full count of 65536.
    uint32_t divisor;
  } cases[] = {{0, 65536}, {26, 6682}, {80, 20560}, {100, 25700}, {160, 41120}, {300, 11308}};
  // The low byte of the rate serves as both bytes of the divisor: 26 * 257 = 6682. For 300 the low
  // byte is 44, and 44 * 257 = 11308.
  for (const Case& c : cases) {
    SetTimerRate(c.rate);
    EXPECT_EQ(platform::timer::Divisor(), c.divisor) << c.rate;
  }
}

}  // namespace
}  // namespace enginetest
