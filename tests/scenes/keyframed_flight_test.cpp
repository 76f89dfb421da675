// The keyframed flight scene: the 65535-unit angle ring, the step tables, the path file and the
// end of the path ending the scene.
#include <gtest/gtest.h>

#include <vector>

#include "display/screen.h"
#include "engine/engine_state.h"
#include "host/run/run.h"
#include "opening_machine.h"
#include "platform/console.h"
#include "platform/vga.h"
#include "scenes/keyframed_flight.h"
#include "scenes/scenes.h"

namespace {

using namespace opening_test;

TEST(FlightAngleStep, TheRingHas65535UnitsAndWrapsFrom32000) {
  struct Case {
    uint16_t target, current;
    int32_t step;
  };
  const Case cases[] = {
      {65000, 100, -635},     // the short way back over 0
      {32100, 100, -33535},   // exactly 32000: the wrapped step, though it is the long way
      {32099, 100, 31999},    // 31999: straight
      {100, 32100, 33535},    // -32000: wrapped forwards
      {100, 32099, -31999},
      {65535, 0, -0},         // 65535 and 0 are the same place on this ring
      {0, 65535, 0},
      {500, 500, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlightAngleStep(c.target, c.current), c.step) << c.target << " from " << c.current;
}

TEST(FlightTables, EvenMoveOverZero) {
  FlightPose from;
  from.a = 100;
  FlightKey key;
  key.target.a = 65000;
  key.mode = 1;
  FlightTables t{};
  BuildFlightTables(from, key, t);
  // 100, 90, 80, ... 0, then 65525 on down to 65009 at entry 63.
  const uint16_t expect[][2] = {{0, 100}, {1, 90}, {2, 80}, {9, 10}, {10, 0}, {11, 65525},
                                {12, 65515}, {62, 65019}, {63, 65009}};
  for (auto& e : expect) EXPECT_EQ(t.a[e[0]], e[1]) << "entry " << e[0];
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(t.b[i], 0);
    EXPECT_EQ(t.camX[i], 0);
  }
}

TEST(FlightTables, StillModeHoldsThePose) {
  FlightPose from;
  from.a = 1234;
  from.b = 65535;
  from.c = 7;
  from.camX = -300;
  from.camY = 32767;
  from.camZ = -32768;
  for (uint8_t mode : {uint8_t(0), uint8_t(3), uint8_t(255)}) {
    FlightKey key;
    key.target = {40000, 2, 3, 100, -100, 5};
    key.mode = mode;
    FlightTables t{};
    BuildFlightTables(from, key, t);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(t.a[i], 1234);
      ASSERT_EQ(t.b[i], 65535);
      ASSERT_EQ(t.c[i], 7);
      ASSERT_EQ(t.camX[i], -300);
      ASSERT_EQ(t.camY[i], 32767);
      ASSERT_EQ(t.camZ[i], -32768);
    }
  }
}

TEST(FlightTables, EasedMoveStartsStillAndSpeedsUp) {
  platform::console::SetEcho(false);
  EngineStartup();  // the easing reads the sine table
  FlightPose from;
  FlightKey key;
  key.target = {6400, 0, 0, 6400, 0, 0};
  key.mode = 2;
  FlightTables t{};
  BuildFlightTables(from, key, t);
  // Entry 0: s = -1, the angle does not move at all and the camera moves at half speed.
  EXPECT_EQ(t.a[1], 0);
  EXPECT_EQ(t.camX[1], 50);
  // Around entry 32 (s = +1) the angle moves at twice the even speed, the camera at 1.5 times.
  EXPECT_EQ(t.a[33] - t.a[32], 200);
  EXPECT_EQ(t.camX[33] - t.camX[32], 150);
  for (int i = 1; i < 64; ++i) {
    EXPECT_GE(t.a[i], t.a[i - 1]);
    EXPECT_GE(t.camX[i], t.camX[i - 1]);
  }
  EXPECT_LT(t.a[63], 6400);  // one step short of the target
  EXPECT_GT(t.a[63], 6300);
}

TEST(FlightTables, CameraStepWrapsAt16Bits) {
  // From -32000 to 32000 is +64000, read signed as -1536: the camera goes the short way down.
  FlightPose from;
  from.camY = -32000;
  FlightKey key;
  key.target.camY = 32000;
  key.mode = 1;
  FlightTables t{};
  BuildFlightTables(from, key, t);
  EXPECT_EQ(t.camY[0], -32000);
  EXPECT_EQ(t.camY[1], -32024);
  EXPECT_EQ(t.camY[63], int16_t(-32000 - 63 * 24));
}

// A path file: header, then keys; `extra` raw bytes at the end.
std::vector<uint8_t> PathFile(const std::string& name, const std::vector<FlightKey>& keys,
                              const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> b;
  auto word = [&](int v) {
    b.push_back(uint8_t(v & 255));
    b.push_back(uint8_t((v >> 8) & 255));
  };
  b.push_back(uint8_t(name.size()));
  for (size_t i = 0; i < 11; ++i) b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
  word(100);
  word(100);
  word(100);
  word(1000);   // start A
  word(2000);   // start B
  word(3000);   // start C
  word(10);     // CamX
  word(-20);    // CamY
  word(30);     // CamZ
  b.push_back(1);
  for (const FlightKey& k : keys) {
    word(k.target.a);
    word(k.target.b);
    word(k.target.c);
    word(k.target.camX);
    word(k.target.camY);
    word(k.target.camZ);
    b.push_back(k.mode);
  }
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

TEST(FlightPath, HeaderFieldsAndAnOverlongName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("q71_flight_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  platform::files::SetDataDir(dir.string());
  auto write = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir / "cpix", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  write(PathFile("ship.cof", {}));
  platform::files::DosFile f;
  ASSERT_TRUE(f.Open("cpix"));
  FlightHeader h = ReadFlightHeader(f);
  EXPECT_STREQ(h.name, "ship.cof");
  EXPECT_EQ(h.scaleX, 100);
  EXPECT_EQ(h.start.a, 1000);
  EXPECT_EQ(h.start.camY, -20);
  EXPECT_EQ(h.startMode, 1);
  EXPECT_TRUE(f.Eof());
  FlightKey key;
  EXPECT_FALSE(ReadFlightKey(f, key));
  EXPECT_EQ(key.mode, 0);
  f.Close();

  // A length byte past 11 keeps to the 11 characters of the field; a short file reads 0s.
  std::vector<uint8_t> bad(20, 'A');
  bad[0] = 250;
  write(bad);
  ASSERT_TRUE(f.Open("cpix"));
  h = ReadFlightHeader(f);
  EXPECT_EQ(std::string(h.name), std::string(11, 'A'));
  EXPECT_EQ(h.scaleZ, 0x4141);
  EXPECT_EQ(h.start.a, 0x4141);  // bytes 18 and 19, the last two of the file
  EXPECT_EQ(h.start.b, 0);
  f.Close();
  platform::files::SetDataDir(".");
  fs::remove_all(dir);
}

class FlightScene : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    StartEngine();
    WriteSquare("ship", 30);
  }
};

TEST_F(FlightScene, HeaderOnlyPathEndsAfterOneFrame) {
  WriteFile("cpix", PathFile("ship.cof", {}));
  const uint64_t frames = host::run::FrameCount();
  KeyframedFlightScene(33);  // the music (order 0) would let it run on
  EXPECT_EQ(host::run::FrameCount(), frames + 1);
  EXPECT_FALSE(SceneObject.PointX.Allocated());
  // The pose held still: the start camera.
  EXPECT_EQ(CamX, 10);
  EXPECT_EQ(CamY, -20);
  EXPECT_EQ(CamZ, 30);
  EXPECT_EQ(FarDepth, -300);
}

TEST_F(FlightScene, CutRecordIsIgnoredAndEndsTheScene) {
  FlightKey key;
  key.target = {1000, 2000, 3000, 74, -20, 30};  // CamX 10 -> 74: step 64, one unit per entry
  key.mode = 1;
  WriteFile("cpix", PathFile("ship.cof", {key}, {1, 2, 3, 4, 5}));
  const uint64_t frames = host::run::FrameCount();
  KeyframedFlightScene(33);
  // The first key runs its 64 ticks (about 97 frames at 70 per second and 46.4 ticks), then
  // the cut record holds the pose and the end of the file ends the scene.
  const uint64_t shown = host::run::FrameCount() - frames;
  EXPECT_GT(shown, 90u);
  EXPECT_LT(shown, 105u);
  EXPECT_GE(CamX, 72);  // entry 62 or 63 of the move, held
  EXPECT_LE(CamX, 73);
}

TEST_F(FlightScene, OrderIsComparedUnsignedSoANegativeLastOrderWaitsForThePath) {
  FlightKey key;
  key.target = {1000, 2000, 3000, 74, -20, 30};
  key.mode = 1;
  WriteFile("cpix", PathFile("ship.cof", {key, key}));
  // Order 0 against -1: read as 65535 it is never passed, so the first key is flown in full
  // (about 97 frames) until the second, the last, is read; a signed test would have left after
  // the first frame.
  uint64_t frames = host::run::FrameCount();
  KeyframedFlightScene(-1);
  const uint64_t shown = host::run::FrameCount() - frames;
  EXPECT_GT(shown, 90u);
  EXPECT_LT(shown, 105u);

  // The other scenes compare signed: -1 is passed at once.
  frames = host::run::FrameCount();
  HeightFieldScene(-1);
  EXPECT_EQ(host::run::FrameCount(), frames + 1);
}

TEST_F(FlightScene, ExtremeKeysRunToTheEndOfThePath) {
  const std::vector<FlightKey> keys = {
      {{65535, 0, 32768, 32767, -32768, 0}, 1},  {{0, 65535, 0, -32768, 32767, -1}, 2},
      {{32000, 32767, 65535, 32767, 32767, 32767}, 2}, {{1, 2, 3, -32768, -32768, -32768}, 255},
      {{65535, 65535, 65535, 0, 0, 0}, 2},
  };
  WriteFile("cpix", PathFile("ship.cof", keys));
  const uint64_t frames = host::run::FrameCount();
  KeyframedFlightScene(33);
  // Five keys: four full moves of 64 ticks, the last shown for one frame.
  const uint64_t shown = host::run::FrameCount() - frames;
  EXPECT_GT(shown, 4 * 90u);
  EXPECT_LT(shown, 4 * 105u);
}

TEST_F(FlightScene, MissingPathFileStopsTheProgram) {
  platform::vga::SetMode(platform::vga::GraphMode);
  try {
    KeyframedFlightScene(33);
    FAIL() << "the scene returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_NE(platform::console::TakeTranscript().find("File not found cpix"), std::string::npos);
  EXPECT_EQ(platform::vga::Mode(), platform::vga::TextMode);
  EXPECT_FALSE(EngineInstalled);
}

TEST_F(FlightScene, ObjectNameCannotLeaveTheDataDirectory) {
  // ship.cof lies one level above the data directory, where the name points.
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  {
    std::ofstream f(data / "cpix", std::ios::binary);
    const auto bytes = PathFile("../ship.cof", {});
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  platform::files::SetDataDir(data.string());
  try {
    KeyframedFlightScene(33);
    FAIL() << "the scene returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_NE(platform::console::TakeTranscript().find("File not found ../ship.cof"),
            std::string::npos);
}

}  // namespace
