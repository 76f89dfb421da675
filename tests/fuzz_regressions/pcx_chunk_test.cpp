// Pictures read in 10000-byte chunks decode to the same bytes as the file in one piece, also when
// a run header of length 0 (C0h) is the last byte of a chunk: its value byte, first in the next
// chunk, is taken and nothing is written (it was once decoded as a byte of its own).
#include <gtest/gtest.h>

#include <vector>

#include "display/pcx.h"
#include "fuzz/harness.h"

namespace {

std::vector<uint8_t> Picture(const std::vector<uint8_t>& pixelData) {
  std::vector<uint8_t> b(128, 0);
  b.insert(b.end(), pixelData.begin(), pixelData.end());
  b.push_back(0x0C);
  b.resize(b.size() + 768, 0);
  return b;
}

TEST(PcxChunks, RunHeaderSplitFromItsValueByTheChunkEnd) {
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;  // after 9999 bytes of 1: the first is the chunk's last byte
    std::vector<uint8_t> want;  // decoded after the 9999 bytes
  };
  const Case cases[] = {
      {"length 0, value 05h", {0xC0, 0x05, 7, 8}, {7, 8}},
      {"length 0, value C3h", {0xC0, 0xC3, 7, 8}, {7, 8}},
      {"length 2, value 09h", {0xC2, 0x09, 7}, {9, 9, 7}},
      {"plain byte", {0x06, 7}, {6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fuzz::FreshMachine();
    std::vector<uint8_t> data(9999, 1);
    data.insert(data.end(), c.tail.begin(), c.tail.end());
    fuzz::WriteFile("split.pcx", Picture(data));
    const platform::Seg map = platform::GetMem(65535);
    ASSERT_EQ(fuzz::Run([&] { LoadPCX("split.pcx", map, 0); }), -1);
    const uint8_t* got = platform::SegPtr(map);
    for (size_t i = 0; i < 9999; ++i) ASSERT_EQ(got[i], 1) << i;
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(got[9999 + i], c.want[i]) << i;
    EXPECT_EQ(got[9999 + c.want.size()], 0);  // nothing more
  }
}

}  // namespace
