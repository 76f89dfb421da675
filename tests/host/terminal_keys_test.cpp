// Keys from a terminal: what xterm, rxvt and the Linux console send for the cursor, editing and
// function keys and for Alt with a letter reaches the BIOS buffer as 0 and the PC scan code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/terminal/terminal.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace {

namespace kbd = platform::keyboard;

struct Sequence {
  const char* key;
  const char* bytes;  // after ESC
  uint8_t scan;
};

const Sequence Sequences[] = {
    {"Up", "[A", 72},          {"Down", "[B", 80},        {"Right", "[C", 77},
    {"Left", "[D", 75},        {"UpApplication", "OA", 72}, {"CtrlLeft", "[1;5D", 75},
    {"HomeXterm", "[H", 71},   {"HomeSs3", "OH", 71},     {"HomeConsole", "[1~", 71},
    {"HomeRxvt", "[7~", 71},   {"EndXterm", "[F", 79},    {"EndSs3", "OF", 79},
    {"EndConsole", "[4~", 79}, {"EndRxvt", "[8~", 79},    {"Insert", "[2~", 82},
    {"Delete", "[3~", 83},     {"PageUp", "[5~", 73},     {"PageDown", "[6~", 81},
    {"F1", "OP", 59},          {"F2", "OQ", 60},          {"F3", "OR", 61},
    {"F4", "OS", 62},          {"F1Rxvt", "[11~", 59},    {"F4Rxvt", "[14~", 62},
    {"F1Console", "[[A", 59},  {"F5Console", "[[E", 63},  {"F5", "[15~", 63},
    {"F6", "[17~", 64},        {"F7", "[18~", 65},        {"F8", "[19~", 66},
    {"F9", "[20~", 67},        {"F10", "[21~", 68},       {"ShiftF5", "[15;2~", 63},
    {"AltA", "a", 30},         {"AltShiftA", "A", 30},    {"AltM", "m", 50},
    {"AltO", "O", 24},         {"AltQ", "q", 16},         {"AltZ", "z", 44},
    // Not keys of the PC's BIOS buffer: F11, F12, a bare "[", digits, other finals.
    {"F11", "[23~", 0},        {"F12", "[24~", 0},        {"BareBracket", "[", 0},
    {"AltDigit", "1", 0},      {"UnknownFinal", "[Z", 0}, {"ConsoleF6", "[[F", 0},
    {"HugeNumber", "[12345~", 0},
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.key; }

class TerminalKeys : public ::testing::TestWithParam<Sequence> {};

TEST_P(TerminalKeys, GiveTheirScanCode) {
  EXPECT_EQ(host::terminal::ScanCode(GetParam().bytes), GetParam().scan);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalKeys, ::testing::ValuesIn(Sequences),
                         [](const auto& p) { return std::string(p.param.key); });

// Standard input is a pseudo-terminal for the test's length; what is written to its other end
// is typed.
class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    saved_ = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave_, STDIN_FILENO), STDIN_FILENO);
    platform::timer::Reset();
    platform::timer::UseFixedClock();
    kbd::Reset();
    host::terminal::UseStdin(true);
  }
  void TearDown() override {
    host::terminal::UseStdin(false);  // the terminal's own settings back first
    kbd::Reset();
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    close(slave_);
    close(master_);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::vector<int> Read(size_t n) {
    std::vector<int> got;
    while (got.size() < n) got.push_back(kbd::ReadKey());
    return got;
  }
  int master_ = -1, slave_ = -1, saved_ = -1;
};

TEST_F(OnTerminal, SequencesSplitIntoKeysAsTheyArrive) {
  kbd::KeyPressed();  // raw mode on before anything is typed
  Type("\x1b[15~x\x1b[[B\x1bq\x1b[6~\n");
  EXPECT_EQ(Read(10), (std::vector<int>{0, 63, 'x', 0, 60, 0, 16, 0, 81, '\r'}));
}

TEST_F(OnTerminal, EscapeAloneAndBeforeAKeyThatIsNoLetter) {
  kbd::KeyPressed();
  Type("\x1b");
  EXPECT_EQ(Read(1), std::vector<int>{27});  // nothing follows within the sequence's time
  Type("\x1b" "5");
  EXPECT_EQ(Read(2), (std::vector<int>{27, '5'}));
  Type("\x1b[24~z");  // F12: no such key on the PC's buffer, so Esc as before
  EXPECT_EQ(Read(2), (std::vector<int>{27, 'z'}));
}

}  // namespace
