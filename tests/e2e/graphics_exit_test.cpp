// A program that ends in mode 13h: the message it wrote on the graphics screen is presented.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/vga.h"
#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

std::string Crc32Hex(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", ~crc);
  return hex;
}

TEST(GraphicsExit, AModuleErrorIsPresentedOnTheGraphicsScreen) {
  const fs::path work = TempDir("graphics_exit");
  const fs::path data = CopyData(work, "dj2.gdm");
  // The run ends on an error, so a log file would not be kept: the log goes down standard
  // output, as a stream (the console text then goes to standard error).
  const Result r = RunProgram({"--headless", "--data", data.string(), "--keys", "5", "--frame-log", "/dev/stdout"},
                              work);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("\nModule does not exist\n"), std::string::npos) << r.err;
  WriteFile(work / "log.tsv", r.out);

  // What the screen holds after the switch to mode 13h and the message: the line ended, the
  // message, the line ended, in the BIOS palette.
  platform::console::SetEcho(false);
  platform::vga::SetMode(platform::vga::GraphMode);
  platform::console::Write("\r\nModule does not exist\r\n");
  const auto log = ReadLog(work / "log.tsv");
  ASSERT_EQ(log.size(), 1u) << "the one picture the program ended on";
  EXPECT_EQ(log[0].scene, "Startup");
  EXPECT_EQ(log[0].screenCrc, Crc32Hex(platform::vga::Memory(), 64000));
  EXPECT_EQ(log[0].dacCrc, Crc32Hex(platform::vga::DacEntries().data(), 768));
  fs::remove_all(work);
}

}  // namespace
