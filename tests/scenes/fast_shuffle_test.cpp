// The fast shuffled copy against its plain version, bit for bit: random images over the tables
// the scenes build (the top rows reach past the image), tables shifted so that runs wrap at 16
// bits, a column table that does not repeat, and an image that overlaps the screen.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "opening_machine.h"
#include "scenes/shuffle.h"
#include "workers/workers.h"

namespace {

using namespace opening_test;

class FastShuffle : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    MakeShuffleOffsets();
    MakeShuffleSources();
  }
  // The fast pass (on one core and shared out) and the plain one on the same image give the
  // same screen.
  void Expect(const std::vector<uint8_t>& image, const char* what) {
    std::vector<uint8_t> plain(64000, 0x55);
    ShuffledCopyPassReference(image.data(), plain.data());
    for (int parts = 1; parts <= workers::MaxParts; ++parts) {
      workers::SetParts(parts);
      std::vector<uint8_t> fast(64000, 0xAA);
      ShuffledCopyPass(image.data(), fast.data());
      ASSERT_EQ(fast, plain) << what << ", " << parts << " parts";
    }
    workers::SetParts(0);
  }
};

TEST_F(FastShuffle, MatchesThePlainPass) {
  std::mt19937 rng(16);
  std::vector<uint8_t> image(65536);
  for (int round = 0; round < 8; ++round) {
    for (auto& v : image) v = uint8_t(rng());
    Expect(image, "the scenes' tables");
    for (auto& r : RowSource) r = uint16_t(r + rng());  // any start, wraps included
    Expect(image, "shifted rows");
    MakeShuffleSources();
  }
  ColumnSource[77] = uint16_t(ColumnSource[77] + 1);  // no longer four runs
  Expect(image, "a column table that does not repeat");
}

TEST_F(FastShuffle, AnImageOverTheScreenGoesThePlainWay) {
  std::mt19937 rng(17);
  std::vector<uint8_t> a(65536 + 64000);
  for (auto& v : a) v = uint8_t(rng());
  std::vector<uint8_t> b = a;
  ShuffledCopyPass(a.data() + 1000, a.data());
  ShuffledCopyPassReference(b.data() + 1000, b.data());
  EXPECT_EQ(a, b);
}

}  // namespace
