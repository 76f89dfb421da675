// Engine start-up, installation and its memory check, big buffers; object and normal files.
#include "engine_fixture.h"

namespace enginetest {
namespace {

using State = EngineTest;

// The table has 2048 entries for 65536 angles, so 32 neighbouring angles share one entry. The loop
// steps by a multiple of 32, which makes a and a + 31 the first and last angle of an entry; the
// highest pair, 65120 and 65151, still fits 16 bits.
TEST_F(State, SineLookupsAtQuarterTurnsIgnoreTheLowFiveBits) {
  EXPECT_EQ(K(0), -1.0f);
  EXPECT_EQ(S(16384), 1.0f);
  EXPECT_EQ(K(16384), 0.0f);
  EXPECT_EQ(S(0), 0.0f);
  for (uint32_t a = 0; a < 65536; a += 32 * 37) {
    EXPECT_EQ(S(BinaryAngle(a)), S(BinaryAngle(a + 31)));
    EXPECT_EQ(K(BinaryAngle(a)), K(BinaryAngle(a + 31)));
  }
  // The L suffix keeps the angle and the sine in long double, so the result is rounded to float
  // once, at the end. The comparison is exact and has no tolerance.
  EXPECT_EQ(SinTable[100], float(std::sin(100 * 3.141592653589793238462643383279502884L / 1024)));
}

TEST_F(State, StartupSetsDefaultsTextModeAndBanner) {
  // Mode, Perspective, SortMethod and Verbose are first moved off their defaults, so the checks
  // below show that EngineStartup itself resets them.
  platform::vga::SetMode(platform::vga::GraphMode);
  Perspective = 1;
  SortMethod = 3;
  Verbose = true;
  EngineStartup();
  EXPECT_EQ(platform::vga::Mode(), platform::vga::TextMode);
  EXPECT_EQ(Perspective, 160);
  EXPECT_EQ(SortMethod, 1);
  EXPECT_FALSE(Verbose);
  EXPECT_TRUE(MemCheck && UseMapAngles && DrawPosFaces);
  EXPECT_FALSE(DrawNegFaces || BucketSortEnabled || EngineInstalled);
  EXPECT_EQ(NearDepth, -32000);
  EXPECT_EQ(FarDepth, 32000);
  const auto lines = TranscriptLines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start of the line, so this tests the prefix and
  // leaves the rest of the banner free.
  EXPECT_EQ(lines[0].rfind("Tavrel QR-mode V3.1415", 0), 0u);
}

TEST_F(State, MemoryCheckReportsFiveLinesAndStops) {
  // One byte less than 2500 faces and 1400 points demand; the shortfall is the 1 in the last line
  // of the report.
  platform::SetHeapBudget(42047);
  platform::vga::SetMode(platform::vga::GraphMode);
  EXPECT_EQ(ExitCode([] { EngineInit(2500, 1400); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Memory error!", "Not enough memory free!",
                                      "Free mem        : 42047", "Demanded memory : 42048",
                                      "Memory needed   : 1"}));
  EXPECT_EQ(platform::vga::Mode(), platform::vga::GraphMode);  // no mode switch here
  EXPECT_FALSE(EngineInstalled);
}

TEST_F(State, InstallsWithExactlyTheDemandedMemoryAndOnlyOnce) {
  platform::SetHeapBudget(42048);
  EngineInit(2500, 1400);
  ASSERT_TRUE(EngineInstalled);
  EXPECT_EQ(MaxFaces, 2500);
  EXPECT_EQ(MaxPoints, 1400);
  // Both arrays start as the identity, and index MaxFaces itself is a valid entry.
  EXPECT_EQ(FaceOrder[2500], 2500);
  EXPECT_EQ(FaceDepth[77], 77);
  const uint32_t free = platform::MemAvail();
  // The reserved entries: 5 face arrays of 2508 words, 3 point arrays of 1414 words, 2 x 1424.
  EXPECT_EQ(42048 - free, 5 * 5016u + 3 * 2832u + 2 * 1424u);
  // While the engine is installed, a second EngineInit leaves the limits and the heap as they
  // were.
  EngineInit(10, 10);
  EXPECT_EQ(MaxFaces, 2500);
  EXPECT_EQ(platform::MemAvail(), free);
  EngineDone();
  // Releasing twice must not give memory back twice. The limits outlive the release, as MaxFaces
  // shows below.
  EngineDone();
  EXPECT_FALSE(EngineInstalled);
  EXPECT_EQ(platform::MemAvail(), 42048u);
  EXPECT_EQ(MaxFaces, 2500);
}

TEST_F(State, BigBufferIsOneWholeBlock) {
  const uint32_t before = platform::MemAvail();
  BigBuffer b;
  AllocBigBuffer(b);
  EXPECT_TRUE(b.Allocated);
  EXPECT_EQ(b.Block, b.Seg);
  EXPECT_EQ(before - platform::MemAvail(), 65536u);
  // The last offset of the segment belongs to the block, so a 16-bit offset can't leave it.
  platform::SegPtr(b.Seg)[65535] = 7;
  FreeBigBuffer(b);
  EXPECT_FALSE(b.Allocated);
  EXPECT_EQ(platform::MemAvail(), before);
  FreeBigBuffer(b);  // a second release changes nothing
  EXPECT_EQ(platform::MemAvail(), before);
}

using Objects = EngineTest;

// The 16 bytes are two 16-bit counts, three 16-bit coordinates and three 16-bit point numbers. The
// counts hold the highest index, so 0 means one entry.
TEST_F(Objects, SixteenByteFileLoadsOnePointAndOneFace) {
  WriteFile("one.cof", CofBytes({{1, -2, 3}}, {{0, 0, 0}}));
  ASSERT_EQ(fs::file_size(dir_ / "one.cof"), 16u);
  EngineObject obj;
  LoadObject("one.cof", obj);
  EXPECT_EQ(obj.LastPoint, 0);
  EXPECT_EQ(obj.LastFace, 0);
  EXPECT_EQ(obj.PointX[0], 1);
  EXPECT_EQ(obj.PointY[0], -2);
  EXPECT_EQ(obj.PointZ[0], 3);
  // The OR is zero only if all three are zero: loading an object clears its normals.
  EXPECT_EQ(obj.NormX[0] | obj.NormY[0] | obj.NormZ[0], 0);
  EXPECT_TRUE(platform::console::TakeTranscript().empty());
}

TEST_F(Objects, LongerFileLoadsAndNormalsFillInPointOrder) {
  auto bytes = CofBytes({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}, {2, 1, 0}});
  // Bytes after the last face are ignored, as is the tenth byte of the normals file, where three
  // points use nine.
  bytes.insert(bytes.end(), {1, 2, 3, 4});
  WriteFile("tri.cof", bytes);
  WriteFile("tri.nrm", {10, 20, 30, 40, 50, 60, 70, 80, 90, 99});
  EngineObject obj;
  LoadObject("TRI.COF", obj);
  EXPECT_EQ(obj.FaceV1[1], 2);
  EXPECT_EQ(obj.FaceV3[1], 0);
  EXPECT_EQ(obj.PointZ[2], 9);
  // An empty name and a missing file both return quietly and leave the normals at zero, whereas a
  // missing object file ends the program.
  LoadNormals("", obj);
  LoadNormals("missing.nrm", obj);
  EXPECT_EQ(obj.NormX[1], 0);
  LoadNormals("tri.nrm", obj);
  EXPECT_EQ(obj.NormX[0], 10);
  EXPECT_EQ(obj.NormY[1], 50);
  EXPECT_EQ(obj.NormZ[2], 90);
  EXPECT_TRUE(platform::console::TakeTranscript().empty());
  const uint32_t held = platform::DefaultHeapBytes - platform::MemAvail();
  EXPECT_GT(held, 0u);
  FreeObject(obj);
  EXPECT_EQ(platform::MemAvail(), platform::DefaultHeapBytes);
  // FreeObject gives back the arrays but keeps the counts, so LastPoint doesn't tell whether an
  // object is loaded.
  EXPECT_EQ(obj.LastPoint, 2);
}

TEST_F(Objects, MissingFileStopsInTextModeAndReleasesTheEngine) {
  // The engine is installed first so that the check at the end can see the failed load release it.
  EngineInit(100, 100);
  platform::vga::SetMode(platform::vga::GraphMode);
  EngineObject obj;
  EXPECT_EQ(ExitCode([&] { LoadObject("nothere.cof", obj); }), 1);
  EXPECT_EQ(TranscriptLines(), std::vector<std::string>{"File not found nothere.cof"});
  EXPECT_EQ(platform::vga::Mode(), platform::vga::TextMode);
  EXPECT_FALSE(EngineInstalled);
}

TEST_F(Objects, ShortFilesAreReadErrors) {
  EngineObject obj;
  auto bytes = CofBytes({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}});
  // Only the last byte of the last face is lost. A short read ends with code 100, the other load
  // failures here with 1.
  bytes.pop_back();
  WriteFile("short.cof", bytes);
  EXPECT_EQ(ExitCode([&] { LoadObject("short.cof", obj); }), 100);
  WriteFile("ok.cof", CofBytes({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}}));
  // Eight bytes, where three points need nine.
  WriteFile("short.nrm", {1, 2, 3, 4, 5, 6, 7, 8});
  LoadObject("ok.cof", obj);
  EXPECT_EQ(ExitCode([&] { LoadNormals("short.nrm", obj); }), 100);
}

TEST_F(Objects, MemoryCheckAndVerboseFigures) {
  WriteFile("o.cof", CofBytes({{0, 0, 0}, {1, 1, 1}}, {{0, 1, 1}}));
  // demanded = 12 x 1 + 6 x 0 + 108 = 120
  platform::SetHeapBudget(119);
  EngineObject obj;
  EXPECT_EQ(ExitCode([&] { LoadObject("o.cof", obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Memory error!", "Not enough memory free!",
                                      "Free mem        : 119", "Demanded memory : 120",
                                      "Memory needed   : 1"}));

  platform::ResetHeap();
  platform::SetHeapBudget(1000);
  Verbose = true;
  LoadObject("o.cof", obj);
  // Three byte arrays of 9, three word arrays of 7 and of 6 entries, each rounded to 8 bytes.
  const int used = 9 * 16;
  // Here 144 bytes are used against 120 demanded, so 856 remain free and the "lost" figure is
  // negative, -24.
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{
                "Before getmem: 1000", "After getmem              : " + std::to_string(1000 - used),
                "Memory demanded           : 120",
                "Actual memory amount used : " + std::to_string(used),
                "Memory lost in cyberspace : " + std::to_string(120 - used)}));
}

TEST_F(Objects, FaceNamingAPointPastTheLastIsRefused) {
  // The file has its full length, so only the check of point numbers can stop it. Point 3 is one
  // past the highest, 2.
  WriteFile("bad.cof", CofBytes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 3, 0}}));
  platform::vga::SetMode(platform::vga::GraphMode);
  EngineObject obj;
  EXPECT_EQ(ExitCode([&] { LoadObject("bad.cof", obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Bad object file bad.cof",
                                      "Face 1 names point 3, highest point 2"}));
  EXPECT_EQ(platform::vga::Mode(), platform::vga::TextMode);
  // The refused object's arrays are released before the program ends.
  EXPECT_EQ(platform::MemAvail(), platform::DefaultHeapBytes);
}

TEST_F(Objects, HeaderCountsNear65535DoNotOverflowTheSizes) {
  // Announces 65536 points and faces but holds only a few: the reservation is taken in full,
  // then the short read stops the program.
  std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0, 3, 0};
  WriteFile("huge.cof", bytes);
  MemCheck = false;
  platform::SetHeapBudget(2000000);
  EngineObject obj;
  EXPECT_EQ(ExitCode([&] { LoadObject("huge.cof", obj); }), 100);
  // Byte arrays have 7 spare entries and word arrays 5, hence 65536 + 7 and 65536 + 5. In 16 bits
  // these would wrap to 7 and 5; in full they come to 3 x 65544 + 6 x 131088 = 983160 bytes. They
  // are still held after the failed read, so the test frees them itself.
  EXPECT_EQ(2000000 - platform::MemAvail(),
            3 * platform::HeapRound(65543) + 6 * platform::HeapRound(2 * 65541));
  // The six bytes after the header are one whole point, stored before the read ran out.
  EXPECT_EQ(obj.PointX[0], 1);
  FreeObject(obj);
}

}  // namespace
}  // namespace enginetest
