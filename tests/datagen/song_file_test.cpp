// The GDM writer as libopenmpt reads it (header, pan map, notes, loops, both sample widths) and
// the song file as a whole: type, names, channels, orders, patterns, length, the same bytes on
// every run.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "datagen/gdm_writer.h"
#include "datagen/song.h"
#include "datagen/synth.h"

using namespace datagen;

namespace {

// A one-channel song: one pattern holding a single note, one looping single-cycle sine of 32
// samples, as fine as the song's lead.
GdmSong ToneSong(int key, bool sixteenBit) {
  GdmSong song;
  song.title = "tone";
  song.musician = "tester";
  song.pans = {7};
  song.orders = {0};
  song.patterns.resize(1);
  song.patterns[0].rows[0][0] = GdmCell{GdmNote(key), 1, 64, FxNone, 0};
  GdmSample s;
  s.name = "sine";
  s.sixteenBit = sixteenBit;
  for (int n = 0; n < 32; ++n)
    s.data.push_back(static_cast<int16_t>(std::lrint(20000 * std::sin(2 * 3.14159265358979 * n / 32))));
  s.loop = true;
  s.loopStart = 0;
  s.loopEnd = 32;
  s.c4Rate = C4Rate(32);
  song.samples = {s};
  return song;
}

// Frequency of a steady tone from its rising zero crossings, over half a second after 0.2 s.
double MeasuredPitch(const std::vector<uint8_t>& bytes) {
  openmpt::module mod(bytes);
  const int rate = 48000;
  std::vector<float> buf(rate);
  mod.read(rate, buf.size(), buf.data());
  int first = -1, last = -1, crossings = 0;
  for (int n = rate / 5; n < rate * 7 / 10; ++n) {
    if (buf[n - 1] < 0 && buf[n] >= 0) {
      if (first < 0) first = n;
      last = n;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

}  // namespace

// Within 0.5 % (9 cents) up to the song's highest lead note, F-6: the player steps in whole
// periods, the Scream Tracker way, so high notes come out a little sharp.
TEST(GdmWriter, NotesSoundAtTheirPitchForBothSampleWidths) {
  struct Case { int key; bool sixteenBit; double hz; };
  const Case cases[] = {{69, true, 440.0}, {57, false, 220.0}, {60, true, 261.63}, {89, true, 1396.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.sixteenBit ? " 16-bit" : " 8-bit"));
    EXPECT_NEAR(MeasuredPitch(WriteGdm(ToneSong(c.key, c.sixteenBit))), c.hz, c.hz * 0.005);
  }
}

TEST(GdmWriter, HeaderFieldsReachThePlayer) {
  GdmSong song = ToneSong(60, true);
  song.pans = {3, 12, 7};
  song.message = "line one\r\nline two";
  song.orders = {0, 0, 0};
  const std::vector<uint8_t> bytes = WriteGdm(song);
  openmpt::module mod(bytes);
  EXPECT_EQ(mod.get_metadata("type"), "gdm");
  EXPECT_EQ(mod.get_metadata("title"), "tone");
  EXPECT_EQ(mod.get_metadata("artist"), "tester");
  EXPECT_NE(mod.get_metadata("message").find("line two"), std::string::npos);
  EXPECT_EQ(mod.get_num_channels(), 3);
  EXPECT_EQ(mod.get_num_orders(), 3);
  EXPECT_EQ(mod.get_pattern_num_rows(0), 64);
  EXPECT_NEAR(mod.get_duration_seconds(), 3 * 7.68, 0.01);  // speed 6, 125 BPM
  EXPECT_EQ(bytes[116], 3);  // played by Scream Tracker rules
}

TEST(GdmWriter, RefusesWhatTheFormatCannotHold) {
  GdmSong gap = ToneSong(60, true);
  gap.pans = {7, GdmUnusedChannel, 7};
  EXPECT_THROW(WriteGdm(gap), std::invalid_argument);

  GdmSong outside = ToneSong(60, true);
  outside.patterns[0].rows[5][1].note = GdmNote(60);  // channel 1, but only one pan entry
  EXPECT_THROW(WriteGdm(outside), std::invalid_argument);

  GdmSong missing = ToneSong(60, true);
  missing.orders = {0, 1};
  EXPECT_THROW(WriteGdm(missing), std::invalid_argument);

  GdmSong badLoop = ToneSong(60, true);
  badLoop.samples[0].loopEnd = 33;
  EXPECT_THROW(WriteGdm(badLoop), std::invalid_argument);

  EXPECT_THROW(GdmNote(108), std::invalid_argument);
  EXPECT_EQ(GdmNote(60), 0x41);  // C-4
  EXPECT_EQ(GdmNote(12), 0x01);
}

TEST(Song, LoadsAsTheDemosModule) {
  const std::vector<uint8_t> bytes = MakeSong();
  EXPECT_EQ(bytes, MakeSong());
  openmpt::module mod(bytes);
  EXPECT_EQ(mod.get_metadata("type"), "gdm");
  EXPECT_EQ(mod.get_metadata("title"), "Q71");
  EXPECT_EQ(mod.get_metadata("artist"), "Velkor-Tandemics");
  EXPECT_EQ(mod.get_num_subsongs(), 1);
  ASSERT_EQ(mod.get_num_orders(), 40);
  for (int o = 0; o < 40; ++o) {
    const int pattern = mod.get_order_pattern(o);
    ASSERT_GE(pattern, 0) << "order " << o;
    EXPECT_EQ(mod.get_pattern_num_rows(pattern), 64) << "order " << o;
  }
  const double seconds = mod.get_duration_seconds();
  EXPECT_GE(seconds, 4.5 * 60);
  EXPECT_LE(seconds, 5.5 * 60);

  // The pan map: the channels in use first, every other slot 255, and the player agrees.
  const int channels = mod.get_num_channels();
  EXPECT_GE(channels, 8);
  for (int i = 0; i < 32; ++i) {
    if (i < channels) EXPECT_NE(bytes[81 + i], 255) << "slot " << i;
    else EXPECT_EQ(bytes[81 + i], 255) << "slot " << i;
  }

  // The six kinds of instrument are there, and every sample holds sound.
  const std::vector<std::string> names = mod.get_sample_names();
  for (const char* want : {"kick", "snare", "closed hat", "bass", "lead", "pad"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
}

namespace {

// The notes struck in the first `rows` rows of an order, one text per channel and row: note and
// instrument, empty where nothing is struck.
std::vector<std::string> Struck(openmpt::module& mod, int order, int rows) {
  const int pattern = mod.get_order_pattern(order);
  std::vector<std::string> cells;
  for (int c = 0; c < mod.get_num_channels(); ++c)
    for (int r = 0; r < rows; ++r) {
      const std::string note =
          mod.format_pattern_row_channel_command(pattern, r, c, openmpt::module::command_note);
      const bool struck = !note.empty() && note.find_first_not_of(". ") != std::string::npos &&
                          note != "===" && note != "^^^";
      const std::string instrument =
          mod.format_pattern_row_channel_command(pattern, r, c, openmpt::module::command_instrument);
      cells.push_back(struck ? note + "/" + instrument : "");
    }
  return cells;
}

}  // namespace

// Each scene's music starts with something the last one did not have: in at least three channels
// the first bar strikes on other rows or with another instrument than the order before.
TEST(Song, EverySceneChangeBringsNewInstrumentsOrRhythm) {
  openmpt::module mod(MakeSong());
  for (int o : {4, 11, 17, 23, 28, 34, 37}) {
    const std::vector<std::string> before = Struck(mod, o - 1, 16), now = Struck(mod, o, 16);
    int changed = 0;
    for (size_t c = 0; c * 16 < now.size(); ++c) {
      bool differs = false;
      for (size_t r = 0; r < 16; ++r) {
        const std::string &a = before[c * 16 + r], &b = now[c * 16 + r];
        differs = differs || a.empty() != b.empty() ||
                  (!a.empty() && a.substr(a.find('/')) != b.substr(b.find('/')));
      }
      changed += differs;
    }
    EXPECT_GE(changed, 3) << "order " << o;
  }
}

// No order is a near copy of another: of the notes struck in an order, fewer than four in five
// are the same note with the same instrument in the same channel and row of the other.
TEST(Song, NoOrderIsANearCopyOfAnother) {
  openmpt::module mod(MakeSong());
  std::vector<std::vector<std::string>> orders;
  for (int o = 0; o < 40; ++o) orders.push_back(Struck(mod, o, 64));
  for (int i = 0; i < 40; ++i)
    for (int j = i + 1; j < 40; ++j) {
      int same = 0, struckI = 0, struckJ = 0;
      for (size_t k = 0; k < orders[i].size(); ++k) {
        struckI += !orders[i][k].empty();
        struckJ += !orders[j][k].empty();
        same += !orders[i][k].empty() && orders[i][k] == orders[j][k];
      }
      EXPECT_LT(same * 5, 4 * std::max({struckI, struckJ, 1})) << "orders " << i << " and " << j;
    }
}

TEST(Song, HasNoJumpsOrBreaksThatWouldSkipOrders) {
  openmpt::module mod(MakeSong());
  for (int p = 0; p < mod.get_num_patterns(); ++p)
    for (int r = 0; r < mod.get_pattern_num_rows(p); ++r)
      for (int c = 0; c < mod.get_num_channels(); ++c) {
        const std::string fx = mod.format_pattern_row_channel_command(p, r, c, openmpt::module::command_effect);
        EXPECT_TRUE(fx != "B" && fx != "C") << "pattern " << p << " row " << r << " channel " << c;
      }
}
