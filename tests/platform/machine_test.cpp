// The machine layer: heap, run-time, ports and DAC, PIT and ticks, keyboard, files, console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

// Exercises the platform layer through its public calls and compares the results with values
// worked out by hand. That layer keeps its state in globals shared by the whole process, so the
// fixture puts heap, screen, timer, keyboard and console back to a known start before each test.
// Calls that end the program throw ProgramExit, which ExitCode turns into a number, while the text
// they print is collected from the console transcript. Time is simulated: tests advance it with
// timer Step calls, or let ReadKey wait for a scheduled key.
class Machine : public ::testing::Test {
 protected:
  // TakeTranscript is called for its side effect, throwing away text an earlier test left behind;
  // otherwise the exact transcript comparisons below would see it. With the fixed clock at 70
  // steps per second, results do not depend on how fast the tests run.
  void SetUp() override {
    platform::console::SetEcho(false);
    platform::console::TakeTranscript();
    platform::ResetHeap();
    platform::SetHeapBudget(platform::DefaultHeapBytes);
    platform::vga::Reset();
    platform::timer::Reset();
    platform::timer::SetStepRate(70);
    platform::timer::UseFixedClock();
    platform::keyboard::Reset();
  }
};

// Returns -1 when f comes back normally, so a plain return can be told from Halt(0), which gives
// 0. Exceptions of other types pass through and fail the test.
int ExitCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::ProgramExit& e) {
    return e.code;
  }
  return -1;
}

TEST_F(Machine, HeapRoundsToEightAndStopsWithError203) {
  platform::SetHeapBudget(140000);
  EXPECT_EQ(platform::HeapRound(65535), 65536u);
  EXPECT_EQ(platform::HeapRound(1), 8u);
  const platform::Seg a = platform::GetMem(65535);
  EXPECT_EQ(platform::MemAvail(), 140000u - 65536u);
  platform::GetMem(10001);  // 10008
  EXPECT_EQ(platform::MemAvail(), 140000u - 65536u - 10008u);
  // After 65536 and 10008 bytes, 64456 of the 140000 remain, less than the 65536 this request
  // rounds to.
  EXPECT_EQ(ExitCode([] { platform::GetMem(65535); }), 203);
  EXPECT_EQ(platform::console::TakeTranscript(), "Runtime error 203 at 0000:0000\n");
  // The size is passed again and rounded the same way, so 65536 bytes come back, not 65535.
  platform::FreeMem(a, 65535);
  EXPECT_EQ(platform::MemAvail(), 140000u - 10008u);
  // Exactly what is free can still be taken.
  platform::GetMem(platform::MemAvail());
  EXPECT_EQ(platform::MemAvail(), 0u);
}

TEST_F(Machine, EveryHandleHasAWholeBlock) {
  const platform::Seg s = platform::GetMem(16);
  uint8_t* p = platform::SegPtr(s);
  // Only 16 bytes were asked for, yet the last 16-bit offset is readable and starts as 0. The size
  // asked for shows up in SegSize alone.
  EXPECT_EQ(p[65535], 0);
  p[65535] = 7;  // inside the block: 16-bit offsets never leave it
  EXPECT_EQ(platform::SegPtr(s)[65535], 7);
  EXPECT_EQ(platform::SegPtr(platform::ScreenSeg), platform::vga::Memory());
  EXPECT_EQ(platform::SegSize(s), 16u);
  EXPECT_EQ(platform::SegSize(platform::ScreenSeg), 64000u);
}

TEST_F(Machine, HeapArrayCountsItsBytesAndCoversEverySixteenBitIndex) {
  platform::SetHeapBudget(1000);
  {
    // 100 elements of 2 bytes take 200 of the 1000 bytes. The inner scope matters: leaving it
    // destroys the array, which gives the 200 back.
    platform::HeapArray<uint16_t> a(100);
    EXPECT_EQ(platform::MemAvail(), 800u);
    a[65535] = 1;
    EXPECT_EQ(a[65535], 1);
  }
  EXPECT_EQ(platform::MemAvail(), 1000u);
  // 501 elements need 1002 bytes, just over the budget; 500 would fit exactly.
  EXPECT_EQ(ExitCode([] { platform::HeapArray<int16_t> b(501); }), 203);
}

TEST_F(Machine, HaltAndRunErrorEndWithTheirCodes) {
  EXPECT_EQ(ExitCode([] { platform::Halt(0); }), 0);
  EXPECT_EQ(ExitCode([] { platform::Halt(1); }), 1);
  EXPECT_EQ(ExitCode([] { platform::RunError(100); }), 100);
  // The whole transcript is compared, so this also shows that the two Halt calls printed nothing.
  EXPECT_EQ(platform::console::TakeTranscript(), "Runtime error 100 at 0000:0000\n");
}

TEST_F(Machine, ExitProceduresRunLatestFirstAndOnce) {
  std::string order;
  platform::AddExitProc([&] { order += "a"; });
  platform::AddExitProc([&] { order += "b"; });
  platform::RunExitProcs();
  // The second run must find nothing left to call; otherwise order would be "baba".
  platform::RunExitProcs();
  EXPECT_EQ(order, "ba");
}

TEST_F(Machine, RandomStepsTheSeedAndScalesIt) {
  platform::SetRandSeed(0);
  EXPECT_EQ(platform::Random(255), 0);  // seed 1
  EXPECT_EQ(platform::RandSeed(), 1u);
  // seed 134775814: 134775814 * 100 / 2^32 = 3.13...
  EXPECT_EQ(platform::Random(100), 3);
  EXPECT_EQ(platform::RandSeed(), 134775814u);
  platform::SetRandSeed(0xFFFFFFFFu);
  // The inner product wraps in 32 bits before it is widened: the new seed is 4160191484, and times
  // 10 / 2^32 that gives 9.
  EXPECT_EQ(platform::Random(10), uint16_t((uint64_t(0xFFFFFFFFu * 134775813u + 1u) * 10) >> 32));
}

TEST_F(Machine, DacPortsAutoAdvanceAndKeepSixBits) {
  // Entry 255 starts at byte 255 * 3 = 765, so the first three values fill 765 to 767. 0xFF keeps
  // its low six bits and becomes 63.
  platform::OutPort(0x3C8, 255);
  for (int v : {1, 2, 0xFF, 4}) platform::OutPort(0x3C9, uint8_t(v));  // the fourth wraps to entry 0
  const auto& dac = platform::vga::DacEntries();
  EXPECT_EQ(dac[765], 1);
  EXPECT_EQ(dac[766], 2);
  EXPECT_EQ(dac[767], 63);
  EXPECT_EQ(dac[0], 4);
  platform::OutPort(0x3C7, 255);
  EXPECT_EQ(platform::InPort(0x3C9), 1);
  EXPECT_EQ(platform::InPort(0x3C9), 2);
  EXPECT_EQ(platform::InPort(0x3C9), 63);
}

// A whole entry at once leaves the DAC and its write position as the four port writes do:
// the data port goes on after it, also past the last entry.
TEST_F(Machine, DacEntryAtOnceEqualsThePortWrites) {
  for (const int i : {0, 7, 255}) {
    const auto index = uint8_t(i);
    platform::vga::Reset();
    platform::OutPort(0x3C8, index);
    for (const int v : {70, 2, 0xFF, 9}) platform::OutPort(0x3C9, uint8_t(v));
    // Taken with plain auto rather than by reference, because the Reset that follows must not
    // change the expected bytes.
    const auto ports = platform::vga::DacEntries();
    platform::vga::Reset();
    platform::vga::WriteEntry(index, 70, 2, 0xFF);
    // This write reveals the position WriteEntry left behind: the 9 has to land in the first byte
    // of the next entry, which for index 255 is entry 0.
    platform::OutPort(0x3C9, 9);
    EXPECT_EQ(platform::vga::DacEntries(), ports) << i;
  }
}

TEST_F(Machine, ModeSetClearsTheScreenAndLoadsTheBiosPalette) {
  // A nonzero pixel is planted first, so that the clearing can be seen.
  platform::vga::Memory()[5] = 9;
  platform::vga::SetMode(platform::vga::GraphMode);
  EXPECT_EQ(platform::vga::Memory()[5], 0);
  EXPECT_EQ(platform::vga::DacEntries()[15 * 3], 63);  // entry 15 white
  EXPECT_EQ(platform::vga::Mode(), platform::vga::GraphMode);
}

// Ticks after one second at each rate the scenes use (PIT counts / divisor, truncated).
TEST_F(Machine, TicksFollowTheDivisor) {
  const struct {
    uint32_t divisor;
    uint32_t ticksPerSecond;
  } rates[] = {{65536, 18}, {6682, 178}, {20560, 58}, {25700, 46}, {41120, 29}};
  for (const auto& r : rates) {
    platform::timer::Reset();
    platform::timer::SetStepRate(70);
    platform::timer::SetDivisor(r.divisor);
    // 70 steps at 70 per second make one second, 1193182 counts. Divided by 6682 that is 178.57,
    // which truncates to 178.
    for (int i = 0; i < 70; ++i) platform::timer::Step();
    EXPECT_EQ(platform::timer::Counts(), 1193182u);
    EXPECT_EQ(platform::timer::Ticks(), r.ticksPerSecond) << r.divisor;
  }
}

TEST_F(Machine, RateChangesAndCountWritesKeepThePhase) {
  platform::timer::SetDivisor(1000);
  for (int i = 0; i < 7; ++i) platform::timer::Step();  // 119318 counts
  EXPECT_EQ(platform::timer::Ticks(), 119u);
  // The 318 counts of the running period carry over to the new rate.
  platform::timer::SetDivisor(500);
  platform::timer::SetTicks(0);
  EXPECT_EQ(platform::timer::Ticks(), 0u);
  platform::timer::Step();  // +17045 counts: 318 + 17045 = 17363 -> 34 periods of 500
  EXPECT_EQ(platform::timer::Ticks(), 34u);
  // Over many frames the fixed clock loses nothing to rounding.
  platform::timer::Reset();
  platform::timer::SetStepRate(70);
  // One step is 1193182 / 70 = 17045 counts with 32/70 left over. Dropping that fraction each time
  // would lose 1920 counts over these 4200 steps.
  for (int i = 0; i < 70 * 60; ++i) platform::timer::Step();
  EXPECT_EQ(platform::timer::Counts(), 1193182u * 60);
  // Ports: 34h, then the low byte twice loads low * 257.
  platform::OutPort(0x43, 0x34);
  platform::OutPort(0x40, 44);
  platform::OutPort(0x40, 44);
  // 44 as both low and high byte gives 44 + 44 * 256 = 11308.
  EXPECT_EQ(platform::timer::Divisor(), 11308u);
  platform::OutPort(0x43, 0x34);
  platform::OutPort(0x40, 0);
  platform::OutPort(0x40, 0);
  // A zero count stands for 65536, the longest period of the 16-bit counter.
  EXPECT_EQ(platform::timer::Divisor(), 65536u);
}

TEST_F(Machine, KeyboardSourcesAndExtendedKeys) {
  EXPECT_FALSE(platform::keyboard::KeyPressed());
  // An extended key takes two reads: first a 0 as the marker, then its code.
  platform::keyboard::PushKey(0, 72);
  EXPECT_TRUE(platform::keyboard::KeyPressed());
  EXPECT_TRUE(platform::keyboard::KeyPressed());  // asking consumes nothing
  EXPECT_EQ(platform::keyboard::ReadKey(), 0);
  EXPECT_EQ(platform::keyboard::ReadKey(), 72);
  platform::keyboard::TypeAhead("5x");
  EXPECT_EQ(platform::keyboard::ReadKey(), '5');
  EXPECT_EQ(platform::keyboard::ReadKey(), 'x');
  // A key scheduled at 1 s is not there before, and ReadKey waits for it.
  platform::keyboard::KeyAt(1.0, 'k');
  EXPECT_FALSE(platform::keyboard::KeyPressed());
  // The test calls no Step here, so ReadKey itself has to bring the fixed clock to 1 s.
  EXPECT_EQ(platform::keyboard::ReadKey(), 'k');
  EXPECT_GE(platform::timer::Seconds(), 1.0);
}

TEST_F(Machine, ReadKeyWithNoSourceEndsTheProgram) {
  // With nothing queued or scheduled, waiting could never finish, so the read ends the program
  // with code 1 and a message.
  EXPECT_EQ(ExitCode([] { platform::keyboard::ReadKey(); }), 1);
  EXPECT_NE(platform::console::TakeTranscript().find("No key to read"), std::string::npos);
}

TEST_F(Machine, ConsoleMirrorsTextAndDrawsItInGraphicsMode) {
  // Byte 0x91 is the ae ligature in the DOS character set. The transcript holds it as two UTF-8
  // bytes and drops the carriage return.
  platform::console::Write("Sound Bl\x91ster\r\n");
  EXPECT_EQ(platform::console::TakeTranscript(), "Sound Bl\xC3\xA6ster\n");
  EXPECT_EQ(platform::console::Screen()[0], 'S');
  EXPECT_EQ(platform::console::CursorY(), 1);
  EXPECT_EQ(platform::console::CursorX(), 0);
  platform::console::SetCursor(5, 3);
  EXPECT_EQ(platform::console::CursorX(), 5);

  platform::vga::SetMode(platform::vga::GraphMode);
  // The cursor was last put at (5, 3), yet the letter is looked for in the top left 8 by 8 cell:
  // after the mode set, writing starts at the origin again.
  platform::console::Write("M");
  int lit = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) lit += platform::vga::Memory()[y * 320 + x] != 0;
  EXPECT_GT(lit, 8);
  // First pixel of row 8, just below the cell, which the glyph must not touch.
  EXPECT_EQ(platform::vga::Memory()[8 * 320], 0);
}

TEST_F(Machine, DosNamesResolveCaseInsensitivelyAndOnlyInsideTheDataDirectory) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("q71_files_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of the statement, so the three bytes are on disk
  // before the file is opened.
  std::ofstream(dir / "Dj2.GDM") << "abc";
  platform::files::SetDataDir(dir.string());
  EXPECT_TRUE(platform::files::Resolve("dj2.gdm").has_value());
  EXPECT_TRUE(platform::files::Resolve("DJ2.GDM").has_value());
  for (const char* bad : {"", ".", "..", "../q71_files_test/dj2.gdm", "/etc/passwd", "a\\b", "c:x"})
    EXPECT_FALSE(platform::files::Resolve(bad).has_value()) << bad;

  platform::files::DosFile f;
  ASSERT_TRUE(f.Open("dj2.gdm"));
  EXPECT_EQ(f.Size(), 3u);
  char buf[8];
  EXPECT_EQ(f.Read(buf, 8), 3u);  // short reads are accepted
  EXPECT_TRUE(f.Eof());
  f.Seek(1);
  // From offset 1 only two bytes remain. Read would return 2, but ReadExact treats the shortfall
  // as run-time error 100.
  EXPECT_EQ(ExitCode([&] { f.ReadExact(buf, 3); }), 100);
  // A missing file is reported by the return value and does not end the program.
  EXPECT_FALSE(f.Open("missing.pcx"));
  fs::remove_all(dir);
}

}  // namespace
