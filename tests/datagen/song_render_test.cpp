// The song as heard: rendered once at 44.1 kHz stereo, then its loudness (EBU R128: K-weighted,
// gated), its peaks, its gaps, its ending, and where the order positions fall in time (the
// pictures and scenes follow them).
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "datagen/song.h"

namespace {

constexpr int Rate = 44100;
constexpr int Chunk = 441;  // 10 ms

struct Window {
  int order, row;  // position at the start of the window
  double peak, sumSquares;
  double kSquares;  // K-weighted, summed over both channels
};

// The K-weighting of loudness measurement (ITU-R BS.1770) at 44.1 kHz: a high shelf of about
// +4 dB above 2 kHz, then a high-pass at 38 Hz; one filter pair per channel.
struct KWeighting {
  struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double Step(double x) {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  Biquad shelf, highPass;
  KWeighting() {
    const double pi = 3.14159265358979323846;
    double k = std::tan(pi * 1681.974450955533 / Rate), q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    k = std::tan(pi * 38.13547087602444 / Rate), q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    highPass = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  }
  double Step(double x) { return highPass.Step(shelf.Step(x)); }
};

struct Render {
  std::vector<Window> windows;
  double duration = 0;  // what the player predicts
  double rendered = 0;  // seconds the player delivered before it stopped
};

const Render& SongRender() {
  static const Render render = [] {
    Render r;
    openmpt::module mod(MakeSong());
    r.duration = mod.get_duration_seconds();
    std::vector<float> left(Chunk), right(Chunk);
    KWeighting kLeft, kRight;
    int order = mod.get_current_order(), row = mod.get_current_row();
    for (int guard = 0; guard < 400 * 100; ++guard) {
      const size_t got = mod.read(Rate, Chunk, left.data(), right.data());
      if (got == 0) break;
      r.rendered += static_cast<double>(got) / Rate;
      Window w{order, row, 0, 0, 0};
      for (size_t i = 0; i < got; ++i) {
        w.peak = std::max({w.peak, std::fabs(double(left[i])), std::fabs(double(right[i]))});
        w.sumSquares += double(left[i]) * left[i] + double(right[i]) * right[i];
        const double kl = kLeft.Step(left[i]), kr = kRight.Step(right[i]);
        w.kSquares += kl * kl + kr * kr;
      }
      // In the last row's final ticks the player already reports order 0 again, and its last
      // reads run a few milliseconds past the song: those windows are not kept.
      if (static_cast<double>(r.windows.size() + 1) * Chunk / Rate <= r.duration - 0.05) r.windows.push_back(w);
      if (got < Chunk) break;
      order = mod.get_current_order();
      row = mod.get_current_row();
    }
    return r;
  }();
  return render;
}

double Db(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

// Loudness (LUFS) of a mean square of K-weighted samples, summed over the channels.
double Lufs(double meanSquare) { return -0.691 + 10 * std::log10(std::max(meanSquare, 1e-20)); }

// Integrated loudness of windows [from, to): 400 ms blocks every 100 ms, gated at -70 LUFS and
// then 10 LU below the mean of the blocks that passed.
double IntegratedLoudness(const Render& r, size_t from, size_t to) {
  std::vector<double> blocks;
  for (size_t i = from; i + 40 <= to; i += 10) {
    double sum = 0;
    for (size_t k = i; k < i + 40; ++k) sum += r.windows[k].kSquares;
    blocks.push_back(sum / (40.0 * Chunk));
  }
  auto gatedMean = [&](double gate) {
    double sum = 0;
    size_t n = 0;
    for (double b : blocks)
      if (Lufs(b) > gate) sum += b, ++n;
    return n ? sum / static_cast<double>(n) : 0.0;
  };
  return Lufs(gatedMean(Lufs(gatedMean(-70)) - 10));
}

// Ungated loudness of the windows of orders first..last.
double OrdersLoudness(const Render& r, int first, int last) {
  double sum = 0;
  size_t n = 0;
  for (const Window& w : r.windows)
    if (w.order >= first && w.order <= last) sum += w.kSquares, ++n;
  return Lufs(sum / (static_cast<double>(std::max<size_t>(n, 1)) * Chunk));
}

// Seconds from the start of the song to the first window played in each order position.
std::vector<double> OrderStarts(const Render& r) {
  std::vector<double> starts;
  for (size_t i = 0; i < r.windows.size(); ++i)
    if (starts.size() < 40 && r.windows[i].order == static_cast<int>(starts.size()))
      starts.push_back(static_cast<double>(i) * Chunk / Rate);
  return starts;
}

}  // namespace

// Mastered for listening: -14 LUFS within 1 LU, and the peak 1 dB below full scale with room for
// what lies between the samples (a true-peak meter reads about 0.2 dB above the sample peak).
TEST(SongRender, IsMasteredToFourteenLufsUnderAOneDecibelPeak) {
  const Render& r = SongRender();
  double peak = 0;
  for (const Window& w : r.windows) peak = std::max(peak, w.peak);
  const double loudness = IntegratedLoudness(r, 0, r.windows.size());
  EXPECT_GE(loudness, -14.7);
  EXPECT_LE(loudness, -13.3);
  EXPECT_LT(Db(peak), -1.25);
}

TEST(SongRender, TheBreakdownIsHeldDownAgainstItsNeighbours) {
  const Render& r = SongRender();
  const double singing = OrdersLoudness(r, 17, 22), breakdown = OrdersLoudness(r, 23, 27),
               drive = OrdersLoudness(r, 28, 33);
  for (double neighbour : {singing, drive}) {
    EXPECT_GE(neighbour - breakdown, 4.0);
    EXPECT_LE(neighbour - breakdown, 6.5);
  }
}

// The timeline stops the music as order 39 starts: by then the final chord of order 38 has died
// away, so the last second is far below the song's level, yet not cut to silence.
TEST(SongRender, TheSongComesToRestBeforeOrder39) {
  const Render& r = SongRender();
  const std::vector<double> starts = OrderStarts(r);
  ASSERT_EQ(starts.size(), 40u);
  const size_t end = static_cast<size_t>(starts[39] * 100);
  double song = 0, last = 0, lastPeak = 0;
  for (size_t i = 0; i < end; ++i) {
    song += r.windows[i].sumSquares;
    if (i + 100 < end) continue;
    last += r.windows[i].sumSquares;
    lastPeak = std::max(lastPeak, r.windows[i].peak);
  }
  const double songDb = 10 * std::log10(song / static_cast<double>(end));
  const double lastDb = 10 * std::log10(last / 100.0);
  EXPECT_LE(lastDb, songDb - 15.0);
  EXPECT_GT(Db(lastPeak), -60.0);
}

TEST(SongRender, OrdersRiseOneByOneAndEveryPatternPlaysAllRows) {
  const Render& r = SongRender();
  std::vector<int> sequence;
  std::vector<int> firstRow(40, 99), lastRow(40, -1);
  for (const Window& w : r.windows) {
    if (sequence.empty() || sequence.back() != w.order) sequence.push_back(w.order);
    if (w.order >= 0 && w.order < 40) {
      firstRow[w.order] = std::min(firstRow[w.order], w.row);
      lastRow[w.order] = std::max(lastRow[w.order], w.row);
    }
  }
  std::vector<int> expected(40);
  for (int o = 0; o < 40; ++o) expected[o] = o;
  EXPECT_EQ(sequence, expected);  // nothing skipped, nothing played twice, no loop back
  for (int o = 0; o < 40; ++o) {
    EXPECT_LE(firstRow[o], 1) << "order " << o;
    EXPECT_EQ(lastRow[o], 63) << "order " << o;
  }
  // Playback ends after the last order, when the player said it would.
  EXPECT_EQ(r.windows.back().order, 39);
  EXPECT_GE(r.rendered, r.duration);
  EXPECT_LT(r.rendered, r.duration + 0.5);
}

TEST(SongRender, SectionsStartAtTheirOrders) {
  const std::vector<double> starts = OrderStarts(SongRender());
  ASSERT_EQ(starts.size(), 40u);
  // The four opening pictures: each order lasts 3 to 4 s.
  for (int o = 0; o < 4; ++o) {
    const double len = starts[o + 1] - starts[o];
    EXPECT_GE(len, 3.0) << "order " << o;
    EXPECT_LE(len, 4.0) << "order " << o;
  }
  // Each scene's section brings its own tempo in at its first order and keeps it to its last.
  struct Section { int first, last; double seconds; };  // pattern length = 64 * speed * 2.5 / BPM
  const Section sections[] = {{4, 10, 7.68},     {11, 16, 7.5},       {17, 22, 7.5},
                              {23, 27, 8.0},     {28, 33, 64 * 15.0 / 130}, {34, 36, 64 * 15.0 / 132},
                              {37, 38, 64 * 15.0 / 135}};
  for (const Section& s : sections)
    for (int o = s.first; o <= s.last; ++o)
      EXPECT_NEAR(starts[o + 1] - starts[o], s.seconds, 0.03) << "order " << o;
}

TEST(SongRender, NoSilenceLongerThanTwoSecondsBeforeTheEnding) {
  const Render& r = SongRender();
  const double silent = std::pow(10.0, -60.0 / 20);  // -60 dBFS
  int run = 0, longest = 0;
  for (const Window& w : r.windows) {
    if (w.order >= 39) break;
    run = w.peak < silent ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest * Chunk, 2 * Rate);
}

TEST(SongRender, EverySceneStartsOnAStrongDownbeat) {
  // The first 150 ms of each picture's and scene's order against the 500 ms before it.
  const Render& r = SongRender();
  const std::vector<double> starts = OrderStarts(r);
  ASSERT_EQ(starts.size(), 40u);
  auto rms = [&](double from, double to) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(from * 100); i < static_cast<size_t>(to * 100) && i < r.windows.size(); ++i, ++n)
      sum += r.windows[i].sumSquares;
    return std::sqrt(sum / (2.0 * Chunk * static_cast<double>(std::max<size_t>(n, 1))));
  };
  for (int o : {1, 2, 3, 4, 11, 17, 23, 28, 34, 37}) {  // order 39 follows the song's rest
    const double t = starts[o];
    EXPECT_GT(Db(rms(t, t + 0.15)), Db(rms(t - 0.5, t)) + 1.0) << "order " << o;
  }
}
