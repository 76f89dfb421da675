// Point normals from faces, and the object transforms.
#include <random>

#include "engine/transform.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Calcnormals works in the engine's scene arrays, so these tests need an initialised engine, which
// the base fixture does not set up. A test that wants other capacities calls EngineDone and then
// EngineInit again.
class Normals : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The first number is the face capacity and the second the point capacity.
    EngineInit(2500, 1400);
  }
  static std::array<uint8_t, 3> Norm(const EngineObject& o, uint16_t i) {
    return {o.NormX[i], o.NormY[i], o.NormZ[i]};
  }
};

TEST_F(Normals, RightAngledTriangleAndItsReverse) {
  EngineObject obj;
  MakeObject(obj, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
  Calcnormals(obj);
  // Calcnormals uses the scene's vertex arrays as scratch space and leaves the face normals there
  // as signed values, hence the cast.
  EXPECT_EQ(int16_t(SceneV3[0]), 123);  // the face normal (0, 0, 123)
  EXPECT_EQ(SceneV1[0] | SceneV2[0], 0);
  // A normal component is stored with 128 added, so 128 means zero and 252 means +124. Reversing
  // the corner order flips the sign: 128 - 124 = 4.
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(Norm(obj, i), (std::array<uint8_t, 3>{128, 128, 252}));
  MakeObject(obj, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{2, 1, 0}});
  Calcnormals(obj);
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(Norm(obj, i), (std::array<uint8_t, 3>{128, 128, 4}));
  EXPECT_TRUE(platform::console::TakeTranscript().empty());
}

TEST_F(Normals, SharedOppositeFacesCollinearFacesAndLonePoints) {
  EngineObject obj;
  // Faces 0 and 1 are the same triangle both ways round; face 2 is collinear (points 3, 4, 5);
  // point 6 is on no face.
  MakeObject(obj,
             {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}},
             {{0, 1, 2}, {2, 1, 0}, {3, 4, 5}});
  Calcnormals(obj);
  const std::array<uint8_t, 3> zero{128, 128, 128};
  // Three ways to a zero sum: opposite faces cancel, a collinear face has no direction, and a lone
  // point gets no contribution. Each must end as the zero normal rather than fail on a length of
  // 0.
  for (uint16_t i = 0; i < 7; ++i) EXPECT_EQ(Norm(obj, i), zero) << i;
  // Each of points 0..2 counted two corners, points 3..5 one, point 6 none (kept in the sums).
  EXPECT_EQ(ScreenX[0] | ScreenY[0] | PointDepth[0], 0);
}

TEST_F(Normals, GuardsNameTheShortCapacity) {
  EngineObject obj;
  MakeObject(obj, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
  EngineDone();
  EngineInit(2, 2);
  // The guard compares the last index, not the count: three faces and three points demand 2 of
  // each, so capacities of 2 are enough.
  Calcnormals(obj);  // MaxFaces = LastFace fits
  EngineDone();
  EngineInit(1, 2);
  // Clears earlier output so that the lines compared below are the guard's message alone.
  platform::console::TakeTranscript();
  EXPECT_EQ(ExitCode([&] { Calcnormals(obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Mega fatal error!!!!!",
                                      "Not enough -Engine *FACES*- installed to calculate normals!",
                                      "Current engine faces : 1", "Demanded amount      : 2"}));
  EngineDone();
  // Now the faces fit and the points fall short, which reaches the second guard.
  EngineInit(2, 1);
  EXPECT_EQ(ExitCode([&] { Calcnormals(obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Mega fatal error!!!!!",
                                      "Not enough -Engine *POINTS*- installed to calculate normals!",
                                      "Current engine points : 1", "Demanded amount       : 2"}));
  EngineDone();
  // Graphics mode is set on purpose, so the last check can show that the fatal exit puts text mode
  // back. With no engine installed, this guard answers instead of the capacity ones.
  platform::vga::SetMode(platform::vga::GraphMode);
  EXPECT_EQ(ExitCode([&] { Calcnormals(obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Mega fatal error!!!!!!",
                                      "-Engine- was not installed!!! Exiting procedure Calcnormals"}));
  EXPECT_EQ(platform::vga::Mode(), platform::vga::TextMode);
}

TEST_F(Normals, VerboseProgress) {
  EngineObject obj;
  std::vector<Point> pts;
  // Thirteen points make the last index 12, so the progress output also covers two-digit numbers.
  for (int i = 0; i < 13; ++i) pts.push_back({int16_t(i * 3), int16_t(i * i % 7), int16_t(i)});
  MakeObject(obj, pts, {{0, 1, 2}, {3, 4, 5}});
  Verbose = true;
  // The rows checked below count from the top: the leading newline moves to row 1, which puts the
  // face progress on row 4 and the point progress on row 6.
  platform::console::SetCursor(0, 0);
  Calcnormals(obj);
  // The progress numbers overwrite each other on the screen; the output stream keeps them all.
  EXPECT_EQ(platform::console::TakeTranscript(),
            "\nCalculating object normals\nFaces: 1     Points: 12\n\nCalc face norms (0..1)01\n"
            "Face norms -> Pnt norms (0..12)  zzzZZ\n01112\nPnt norms length (0..12)\n"
            "0123456789101112");
  const auto& screen = platform::console::Screen();
  // The label takes 22 columns and both progress numbers land on column 22, so the stream's "01"
  // leaves a single 1 on the screen.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&screen[4 * 80]), 23),
            "Calc face norms (0..1)1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&screen[6 * 80]), 2), "12");
}

TEST_F(Normals, OnePassAveragingMatchesThePlainScan) {
  std::mt19937 rng(71);
  for (int round = 0; round < 30; ++round) {
    const int np = 1 + int(rng() % 60), nf = 1 + int(rng() % 120);
    std::vector<Point> pts;
    std::vector<Face> faces;
    // Every third round uses coordinates up to 30000 either way, where the difference of two can
    // reach 59999 and no longer fits a signed 16-bit word.
    const int range = round % 3 == 0 ? 30000 : 200;
    for (int i = 0; i < np; ++i)
      pts.push_back({int16_t(int(rng() % (2 * range)) - range),
                     int16_t(int(rng() % (2 * range)) - range),
                     int16_t(int(rng() % (2 * range)) - range)});
    // The first corner may equal np, one past the last point. MakeObject reserves spare entries,
    // so that index still lies inside the arrays.
    for (int j = 0; j < nf; ++j)  // a few corners past the last point, as in-memory objects may have
      faces.push_back({uint16_t(rng() % (np + 1)), uint16_t(rng() % np), uint16_t(rng() % np)});
    EngineObject a, b;
    MakeObject(a, pts, faces);
    MakeObject(b, pts, faces);
    Verbose = round % 5 == 0;
    platform::console::SetCursor(0, 0);
    Calcnormals(a);
    const std::string out = platform::console::TakeTranscript();
    // This has to be a copy, not a reference, because the plain version draws over the same
    // screen.
    const auto screen = platform::console::Screen();
    platform::console::SetCursor(0, 0);
    CalcnormalsPlain(b);
    EXPECT_EQ(platform::console::TakeTranscript(), out);
    EXPECT_EQ(platform::console::Screen(), screen);
    // Only the object's real points are compared; the spare entries behind them are not part of
    // the result.
    for (uint16_t i = 0; i < np; ++i) ASSERT_EQ(Norm(a, i), Norm(b, i)) << round << " " << i;
  }
}

using Transforms = EngineTest;

TEST_F(Transforms, ScaleRoundsTiesToEven) {
  EngineObject obj;
  MakeObject(obj, {{3, 5, -3}, {7, -7, 100}}, {{0, 1, 1}});
  ScaleObject(obj, 100, 100, 100);
  EXPECT_EQ(obj.PointX[1], 7);
  EXPECT_EQ(obj.PointZ[1], 100);
  // Factors are percentages: 3 * 1.5 = 4.5 goes to 4, 5 * 1.5 = 7.5 goes to 8, and -4.5 goes to
  // -4.
  ScaleObject(obj, 150, 150, 150);
  EXPECT_EQ(obj.PointX[0], 4);
  EXPECT_EQ(obj.PointY[0], 8);
  EXPECT_EQ(obj.PointZ[0], -4);
  EXPECT_EQ(obj.PointY[1], -10);  // -10.5 -> -10
}

TEST_F(Transforms, QuarterTurns) {
  EngineObject obj;
  MakeObject(obj, {{3, -5, 7}, {100, 200, -300}}, {{0, 1, 1}});
  RotateObject(obj, 0, 0, 0);
  EXPECT_EQ(obj.PointX[1], 100);
  EXPECT_EQ(obj.PointY[1], 200);
  EXPECT_EQ(obj.PointZ[1], -300);
  // A full turn is 65536, so 16384 is a quarter.
  RotateObject(obj, 16384, 0, 0);  // (X, Y, Z) -> (X, Z, -Y)
  EXPECT_EQ((Point{obj.PointX[0], obj.PointY[0], obj.PointZ[0]}), (Point{3, 7, 5}));
  EXPECT_EQ((Point{obj.PointX[1], obj.PointY[1], obj.PointZ[1]}), (Point{100, -300, -200}));
  int16_t ox, oy, oz;
  RotatePoint(3, -5, 7, ox, oy, oz, 0, 0, 0);
  EXPECT_EQ((Point{ox, oy, oz}), (Point{3, -5, 7}));
  // For the same angle RotatePoint turns the opposite way to RotateObject: (3, -5, 7) becomes (3,
  // -7, -5) here and (3, 7, 5) there.
  RotatePoint(3, -5, 7, ox, oy, oz, 16384, 0, 0);  // (x, -z, y)
  EXPECT_EQ((Point{ox, oy, oz}), (Point{3, -7, -5}));
  const Matrix m = MakeMatrix(0, 0, 0);
  EXPECT_EQ(std::vector<float>(m.m, m.m + 9),
            (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(Transforms, CameraOffsetStaysInTheRotatedPoints) {
  EngineObject obj;
  MakeObject(obj, {{1, 2, 3}}, {{0, 0, 0}});
  CamX = 10;
  // Even with no rotation the call changes the object: the camera offset is written into its own
  // points, 1 + 10 = 11.
  RotateObject(obj, 0, 0, 0);
  EXPECT_EQ((Point{obj.PointX[0], obj.PointY[0], obj.PointZ[0]}), (Point{11, 2, 3}));
  int16_t ox, oy, oz;
  RotatePoint(1, 2, 3, ox, oy, oz, 0, 0, 0);  // no camera offset here
  EXPECT_EQ(ox, 1);
}

TEST_F(Transforms, CenterObjectSpans) {
  EngineObject obj;
  MakeObject(obj, {{2, -3, 9}, {5, 4, 9}, {3, 0, 9}}, {{0, 1, 2}});
  CenterObject(obj);
  // The offset is minus the sum of the smallest and largest coordinate, halved toward zero, so an
  // odd sum leaves the object half a unit off centre.
  EXPECT_EQ(obj.PointX[0], -1);  // 2..5 -> -1..2 (offset -7 / 2 = -3)
  EXPECT_EQ(obj.PointX[1], 2);
  EXPECT_EQ(obj.PointY[0], -3);  // -3..4 unchanged (offset -1 / 2 = 0)
  EXPECT_EQ(obj.PointZ[2], 0);
  MakeObject(obj, {{-17, 300, 5}}, {{0, 0, 0}});
  CenterObject(obj);
  // For a single point smallest and largest coincide, the sum is even, and the point lands exactly
  // on the origin: -17 + 34 / 2 = 0.
  EXPECT_EQ((Point{obj.PointX[0], obj.PointY[0], obj.PointZ[0]}), (Point{0, 0, 0}));
}

TEST_F(Transforms, WobbleAtTheOrigin) {
  EngineObject obj;
  MakeObject(obj, {{0, 0, 50}, {0, 70, 0}}, {{0, 1, 1}});
  WobbleObject(obj, 100, 140, 100, 10, 10, 10);
  // Point 0: X = 0 moves z by 10, Y = 0 leaves x, Z = 50 gives cos(pi / 2) = 0 for y.
  EXPECT_EQ((Point{obj.PointX[0], obj.PointY[0], obj.PointZ[0]}), (Point{0, 0, 60}));
  // Point 1: sin(70 / 140 x pi) = 1 moves x by 10; Z = 0 moves y by 10.
  EXPECT_EQ((Point{obj.PointX[1], obj.PointY[1], obj.PointZ[1]}), (Point{10, 80, 10}));
}

}  // namespace
}  // namespace enginetest
