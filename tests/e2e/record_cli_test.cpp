// The command line: every port option parsed, every bad one refused in one clear line, and the
// help naming every option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/options.h"

namespace {

// Hands argument lists straight to ParseOptions and checks either the returned options or the
// error text, so no run is started. Success is a filled optional; a refusal is an empty one with
// its reason in the caller's string. Parse empties that string first, so a message left by an
// earlier call cannot satisfy a later check. The help test parses nothing and searches the text
// from HelpText instead.
std::optional<PortOptions> Parse(const std::vector<std::string>& args, std::string& error) {
  error.clear();
  return ParseOptions(args, error);
}

TEST(RecordCli, ParsesEveryPortOption) {
  std::string error;
  const auto o = Parse({"--data", "d", "--headless", "--fps", "0", "--fullscreen", "--heap", "500000",
                        "--keys", "5", "--key-at", "2.5", "--key-at", "3:q", "--frames", "f",
                        "--frames-every", "10", "--frame-log", "l.tsv", "--wav", "s.wav", "--record",
                        "v.MKV", "--record-size", "1920x1080", "--progress", "--show-fades", "-s"},
                       error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->dataDir, "d");
  EXPECT_TRUE(o->run.headless);
  EXPECT_EQ(o->run.fps, 0u);
  EXPECT_TRUE(o->run.fullscreen);
  EXPECT_EQ(o->heapBytes, 500000u);
  EXPECT_EQ(o->keys, "5");
  ASSERT_EQ(o->keysAt.size(), 2u);
  EXPECT_EQ(o->keysAt[0], std::make_pair(2.5, uint8_t(' ')));
  EXPECT_EQ(o->keysAt[1], std::make_pair(3.0, uint8_t('q')));
  EXPECT_EQ(o->run.framesDir, "f");
  EXPECT_EQ(o->run.framesEvery, 10u);
  EXPECT_EQ(o->run.frameLog, "l.tsv");
  EXPECT_EQ(o->run.wavFile, "s.wav");
  EXPECT_EQ(o->run.recordFile, "v.MKV");
  EXPECT_EQ(o->run.recordWidth, 1920u);
  EXPECT_EQ(o->run.recordHeight, 1080u);
  EXPECT_TRUE(o->run.progress);
  EXPECT_TRUE(o->showFades);
  EXPECT_EQ(o->params, std::vector<std::string>{"-s"});
}

TEST(RecordCli, Defaults) {
  std::string error;
  const auto o = Parse({}, error);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->dataDir, "");  // not given: looked for when the run starts
  EXPECT_FALSE(o->version);
  EXPECT_FALSE(o->run.headless);
  EXPECT_EQ(o->run.fps, 70u);
  EXPECT_EQ(o->run.recordWidth, 1280u);
  EXPECT_EQ(o->run.recordHeight, 960u);
  EXPECT_FALSE(o->run.progress);
}

// Numbers with leading zeros are read as their value, however many zeros.
TEST(RecordCli, LeadingZerosAreTheValue) {
  std::string error;
  const auto o = Parse({"--heap", "00000000000000000001", "--fps", "0070", "--cores", "0002"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->heapBytes, 1u);
  EXPECT_EQ(o->run.fps, 70u);
  EXPECT_EQ(o->cores, 2);
  EXPECT_FALSE(Parse({"--heap", "000000000000000000018446744073709551616"}, error)) << "2^64";
}

TEST(RecordCli, RefusesBadOptionsInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-S", "x"}, "unexpected parameter 'x'"},
      {{"--fps", "60", "--fps", "30"}, "--fps given twice (60, then 30)"},
      {{"--fps"}, "--fps needs a value"},
      {{"--fps", "abc"}, "bad value for --fps: 'abc' (a whole number in decimal, at most 1000)"},
      // numbers are decimal digits only, read the same way by every option
      {{"--fps", " 5"}, "bad value for --fps: ' 5'"},
      {{"--fps", "5 "}, "bad value for --fps: '5 '"},
      {{"--fps", "+5"}, "bad value for --fps"},
      {{"--frames-every", "0x10"}, "bad value for --frames-every"},
      {{"--record-size", " 640x480"}, "bad value for --record-size"},
      {{"--key-at", "0x10"}, "bad value for --key-at: '0x10'"},
      {{"--key-at", " 2"}, "bad value for --key-at"},
      {{"--key-at", "1e3"}, "bad value for --key-at"},
      {{"--key-at", "inf"}, "bad value for --key-at"},
      {{"--key-at", "2."}, "bad value for --key-at"},
      {{"--heap", "0"}, "bad value for --heap: 0 (a number of bytes, 1 or more)"},
      {{"--cores", "0"}, "bad value for --cores: 0 (a number of cores from 1 to 6)"},
      {{"--cores", "7"}, "bad value for --cores: '7' (a whole number in decimal, at most 6)"},
      {{"--data", ""}, "bad value for --data: an empty name (. is the current directory)"},
      {{"--frame-log", ""}, "bad value for --frame-log: an empty name"},
      {{"--wav", ""}, "bad value for --wav: an empty name"},
      {{"--frames", ""}, "bad value for --frames: an empty name"},
      {{"--fps", "-5"}, "bad value for --fps"},
      {{"--fps", "100000"}, "bad value for --fps"},
      {{"--heap", "12x"}, "bad value for --heap"},
      {{"--record", "out.avi"}, "must end in .mp4 or .mkv"},
      {{"--record", "out"}, "must end in .mp4 or .mkv"},
      {{"--record"}, "--record needs a value"},
      {{"--record-size", "1280"}, "bad value for --record-size"},
      {{"--archive", "out.mp4"}, "bad value for --archive: out.mp4 (the archive is Matroska"},
      {{"--record-size", "1281x960"}, "even numbers"},
      {{"--record-size", "0x0"}, "bad value for --record-size"},
      {{"--frames-every", "0"}, "--frames-every"},
      {{"--key-at", "x"}, "bad value for --key-at"},
      {{"--key-at", "-1"}, "bad value for --key-at"},
      {{"--key-at", "1:ab"}, "bad value for --key-at"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.args, error)) << c.args.front();
    EXPECT_NE(error.find(c.says), std::string::npos) << c.args.front() << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Every option the parser takes is in the help, and the help shows each way to run.
TEST(RecordCli, HelpNamesEveryOption) {
  const std::string help = HelpText();
  // This list is kept by hand: a new option is checked only once it is added here.
  for (const char* option : {"--help", "--version", "--data", "--headless", "--fps", "--fullscreen", "--heap", "--cores", "--keys",
                             "--key-at", "--frames", "--frames-every", "--frame-log", "--wav", "--record",
                             "--record-size", "--progress", "--show-fades"}) {
    // The spaces on both sides make the name match whole: "--record-size" cannot stand in for
    // "--record", nor "--frames-every" for "--frames".
    EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  EXPECT_NE(help.find("  --archive FILE "), std::string::npos);
  // The words must follow each other with single spaces, so wrapping this example over two lines
  // in the help would fail here.
  EXPECT_NE(help.find("--headless --keys 5 --archive"), std::string::npos);
  for (const char* example : {"Usage: q71 ", "  q71 --data DIR ", "--headless --keys 5 --record", "--frame-log", "-s",
                              "F11", "F12"})
    EXPECT_NE(help.find(example), std::string::npos) << example;
}

}  // namespace
