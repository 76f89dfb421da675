// The file of saved states: what is written is read back whole, and a file of another key, cut
// short or spoilt gives no state (the jump then plays the way), never a wrong one.
#include "host/run/saved_states.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
namespace states = host::run::states;

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * seed >> 7);
  return b;
}

class SavedStates : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("q71_states_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    file_ = states::FileIn((dir_ / "made").string(), Key);  // its folder made by Write
    states::Entry a{"GlowCopiesScene", "card", false, 1076, 18340000, 0, {}};
    states::Entry b{"GlowCopiesScene", "card", true, 2476, 42200000, 0, {}};
    states::Pack(a, Bytes(300000, 3));
    states::Pack(b, Bytes(200000, 5));
    ASSERT_TRUE(states::Write(file_, Key, {a, b}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Contents() {
    std::ifstream f(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  void Replace(const std::string& bytes) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes; }

  static constexpr uint64_t Key = 0x0123456789abcdefull;
  fs::path dir_;
  std::string file_;
};

TEST_F(SavedStates, WhatIsWrittenIsReadBack) {
  const auto entries = states::Read(file_, Key);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].scene, "GlowCopiesScene");
  EXPECT_EQ(entries[1].setup, "card");
  EXPECT_TRUE(entries[1].within);
  EXPECT_EQ(entries[1].frames, 2476u);
  EXPECT_EQ(entries[1].counts, 42200000u);
  EXPECT_EQ(states::Unpack(entries[0]), Bytes(300000, 3));
  EXPECT_EQ(states::Unpack(entries[1]), Bytes(200000, 5));
}

TEST_F(SavedStates, AnotherKeyACutOrASpoiltFileGivesNoState) {
  EXPECT_TRUE(states::Read(file_, Key + 1).empty()) << "another program, data pack or clock";
  const std::string whole = Contents();
  Replace(whole.substr(0, whole.size() - 10));
  EXPECT_TRUE(states::Read(file_, Key).empty()) << "cut short";
  std::string spoilt = whole;
  spoilt[spoilt.size() - 1000] = char(spoilt[spoilt.size() - 1000] ^ 0x40);  // inside the last state
  Replace(spoilt);
  const auto entries = states::Read(file_, Key);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(states::Unpack(entries[1]).empty()) << "spoilt";
  EXPECT_EQ(states::Unpack(entries[0]), Bytes(300000, 3));
  Replace("Q71STATE and nothing more");
  EXPECT_TRUE(states::Read(file_, Key).empty()) << "no such file";
  fs::remove(file_);
  EXPECT_TRUE(states::Read(file_, Key).empty()) << "missing";
}

}  // namespace
