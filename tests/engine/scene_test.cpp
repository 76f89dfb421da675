// ADDOBJECT (projection, face test, depth window, map coordinates, slots), sorting, rendering.
#include <algorithm>
#include <random>

#include "engine_fixture.h"
#include "workers/workers.h"

namespace enginetest {
namespace {

class Scene : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EngineInit(200, 200);
  }
  static void Add(const EngineObject& o, int16_t depthOffset = -100, uint8_t faceMode = 3,
                  BinaryAngle a = 0, BinaryAngle b = 0, BinaryAngle c = 0) {
    ADDOBJECT(o, a, b, c, 15, 160, 100, depthOffset, faceMode, 0x1000, 0x2000);
  }
  // A triangle whose projection has a positive cross product (kept by default) and its mirror.
  EngineObject front_, back_;
  void MakeTriangles() {
    MakeObject(front_, {{0, 0, 0}, {0, 20, 0}, {20, 0, 0}}, {{2, 1, 0}});
    MakeObject(back_, {{0, 0, 0}, {0, 20, 0}, {20, 0, 0}}, {{0, 1, 2}});
  }
};

TEST_F(Scene, ProjectionExampleAndDepthClamp) {
  EngineObject obj;
  MakeObject(obj, {{10, 0, 0}, {0, 0, 4}, {0, 10, 0}, {200, -200, 0}}, {{0, 1, 2}, {2, 1, 0}});
  DrawNegFaces = true;
  Add(obj);
  EXPECT_EQ(PointDepth[0], -100);
  EXPECT_EQ(ScreenX[0], 160 - 25);  // -25.6 truncated toward zero
  EXPECT_EQ(ScreenY[0], 100);
  EXPECT_EQ(PointDepth[1], -80);
  EXPECT_EQ(ScreenY[2], 100 - 25);  // positive y lands above the centre
  ClearScene();
  Add(obj, 0);  // rotated depth 0: depth -3; the screen offsets are limited to 16000
  EXPECT_EQ(PointDepth[0], -3);
  EXPECT_EQ(ScreenX[0], 160 - 853);
  EXPECT_EQ(ScreenX[3], 160 - 16000);
  EXPECT_EQ(ScreenY[3], 100 + 16000);
}

TEST_F(Scene, OrientationAndDepthWindow) {
  MakeTriangles();
  Add(front_);
  Add(back_);
  EXPECT_EQ(SceneFaceCount, 1);
  EXPECT_EQ(ObjectCount, 1);  // the mirrored one kept no face and took no slot
  EXPECT_EQ(ScenePointCount, 3);
  ClearScene();
  DrawNegFaces = true;
  DrawPosFaces = false;  // the flags swapped: exactly the other face is kept
  Add(front_);
  EXPECT_EQ(SceneFaceCount, 0);
  Add(back_);
  Add(back_);
  EXPECT_EQ(SceneFaceCount, 2);
  EXPECT_EQ(ObjectCount, 2);
  EXPECT_EQ(SceneV1[1], 3);  // the second copy's faces index the second copy's points
  EXPECT_EQ(ObjectTable[2].FaceEnd, 2);
  ClearScene();
  DrawPosFaces = true;
  // The key is -300; a window edge equal to it drops the face.
  NearDepth = -300;
  Add(front_);
  FarDepth = -300;
  NearDepth = -32000;
  Add(front_);
  EXPECT_EQ(SceneFaceCount, 0);
  FarDepth = -299;
  Add(front_);
  EXPECT_EQ(SceneFaceCount, 1);
  EXPECT_EQ(FaceDepth[0], -300);
}

TEST_F(Scene, AllFacesDroppedLeavesTheSceneUnchanged) {
  MakeTriangles();
  Add(front_);
  const auto slot = ObjectTable[1];
  ObjectTable[2].FaceEnd = 999;
  Add(back_);
  EXPECT_EQ(ObjectCount, 1);
  EXPECT_EQ(SceneFaceCount, 1);
  EXPECT_EQ(ScenePointCount, 3);
  EXPECT_EQ(ObjectTable[2].FaceEnd, 999);
  EXPECT_EQ(ObjectTable[1].FaceEnd, slot.FaceEnd);
}

TEST_F(Scene, SlotsRecordTheArgumentsAndRefuseAHundredAndFirst) {
  MakeTriangles();
  ADDOBJECT(front_, 0, 0, 0, 9, 160, 100, -100, 1, 0x1234, 0x4321);
  EXPECT_EQ(ObjectTable[1].Colour, 9);
  EXPECT_EQ(ObjectTable[1].FaceMode, 1);
  EXPECT_EQ(ObjectTable[1].MapSeg, 0x1234);
  EXPECT_EQ(ObjectTable[1].TargetSeg, 0x4321);
  EngineDone();
  EngineInit(300, 400);
  ClearScene();
  for (int k = 0; k < 100; ++k) Add(front_);
  EXPECT_EQ(ObjectTable[100].FaceEnd, 100);
  platform::vga::SetMode(platform::vga::GraphMode);
  EXPECT_EQ(ExitCode([&] { Add(front_); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Mega fatal error!!!!!",
                                      "Too many objects in the scene for ADDOBJECT!",
                                      "Object slots         :  100"}));
  EXPECT_EQ(platform::vga::Mode(), platform::vga::TextMode);
}

TEST_F(Scene, CapacityGuards) {
  EngineObject obj;
  std::vector<Point> pts(6, Point{1, 2, 3});
  MakeObject(obj, pts, std::vector<Face>(5, Face{0, 1, 2}));
  EngineDone();
  EngineInit(4, 5);
  Add(obj);  // exactly fits: LastFace 4, LastPoint 5
  EXPECT_EQ(ExitCode([&] { Add(obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Mega fatal error!!!!!",
                                      "Not enough -Engine *FACES*- installed to ADDOBJECT!",
                                      "Current engine faces :  4", "Object faces         :  4"}));
  ClearScene();
  EngineDone();
  EngineInit(10, 4);
  EXPECT_EQ(ExitCode([&] { Add(obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Mega fatal error!!!!!",
                                      "Not enough -Engine *POINTS*- installed to ADD OBJECT!",
                                      "Current engine points :  4", "Object points         :  5"}));
  EngineDone();
  EXPECT_EQ(ExitCode([&] { Add(obj); }), 1);
  EXPECT_EQ(TranscriptLines(),
            (std::vector<std::string>{"Mega fatal error!!!!!!",
                                      "-Engine- was not installed!!! Exiting procedure ADDOBJECT"}));
}

TEST_F(Scene, CountsNear65535CannotWrapPastTheCheck) {
  EngineObject obj;
  MakeObject(obj, {{0, 0, 0}, {0, 20, 0}, {20, 0, 0}}, {{2, 1, 0}});
  Add(obj);
  ASSERT_EQ(SceneFaceCount, 1);
  obj.LastFace = 65535;  // 65535 + 1 would wrap to 0 in 16 bits
  EXPECT_EQ(ExitCode([&] { Add(obj); }), 1);
  EXPECT_EQ(SceneFaceCount, 1);
}

TEST_F(Scene, MapCoordinatesFollowFaceModes) {
  EngineObject obj;
  MakeObject(obj, {{0, 0, 0}, {0, 20, 0}, {20, 0, 0}}, {{2, 1, 0}});
  Add(obj);
  EXPECT_EQ(MapU[0], 0);  // all normal bytes 0: (-128, -128, -128) + 128
  EXPECT_EQ(MapV[2], 0);
  for (auto* n : {&obj.NormX, &obj.NormY, &obj.NormZ})
    for (uint16_t i = 0; i < 3; ++i) (*n)[i] = 128;
  obj.NormX[0] = 228;  // +100 along x
  const BinaryAngle quarter = 16384;
  auto mapOf = [&](uint8_t mode, BinaryAngle c) {
    ClearScene();
    Add(obj, -100, mode, 0, 0, c);
    return std::pair<int, int>(MapU[0], MapV[0]);
  };
  EXPECT_EQ(mapOf(3, 0), (std::pair<int, int>(228, 128)));
  // Mode 3 follows the object's rotation about the third axis; mode 4 does not.
  EXPECT_EQ(mapOf(3, quarter), (std::pair<int, int>(128, 28)));
  EXPECT_EQ(mapOf(4, quarter), (std::pair<int, int>(228, 128)));
  MapAngleZ = quarter;
  EXPECT_EQ(mapOf(4, 0), (std::pair<int, int>(128, 28)));
  EXPECT_EQ(mapOf(4, 12345), (std::pair<int, int>(128, 28)));
  UseMapAngles = false;
  EXPECT_EQ(mapOf(4, quarter), (std::pair<int, int>(228, 128)));
  obj.NormX[0] = 255;
  obj.NormY[0] = 255;
  EXPECT_EQ(mapOf(3, 8192), (std::pair<int, int>(255, 128)));  // 308 clamped
}

// A copy added under the same map matrix has the same map coordinates at its own points; the
// same object with one normal changed in between has them worked out anew.
TEST_F(Scene, MapCoordinatesOfACopyAndOfChangedNormals) {
  EngineObject obj;
  MakeObject(obj, {{0, 0, 0}, {0, 20, 0}, {20, 0, 0}}, {{2, 1, 0}});
  for (auto* n : {&obj.NormX, &obj.NormY, &obj.NormZ})
    for (uint16_t i = 0; i < 3; ++i) (*n)[i] = uint8_t(90 + 30 * i);
  MapAngleZ = 5000;
  Add(obj, -100, 4, 100, 200, 300);
  Add(obj, -100, 4, 900, 800, 700);  // mode 4: the map matrix is that of the map angles alone
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(MapU[uint16_t(3 + i)], MapU[i]) << i;
    EXPECT_EQ(MapV[uint16_t(3 + i)], MapV[i]) << i;
  }
  const int before = MapU[4] * 256 + MapV[4];
  obj.NormY[1] = 250;
  Add(obj, -100, 4, 900, 800, 700);
  EXPECT_NE(MapU[7] * 256 + MapV[7], before);
  EXPECT_EQ(MapU[6], MapU[3]);  // the points left alone keep theirs
  EXPECT_EQ(MapV[8], MapV[5]);
}

class Sort : public Scene {
 protected:
  std::vector<uint16_t> Sorted(const std::vector<int16_t>& keys, uint8_t method) {
    ClearScene();
    SceneFaceCount = uint16_t(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
      FaceOrder[uint16_t(k)] = uint16_t(k);
      FaceDepth[uint16_t(k)] = keys[k];
    }
    SortMethod = method;
    SortFaces();
    return std::vector<uint16_t>(FaceOrder.data(), FaceOrder.data() + keys.size());
  }
};

TEST_F(Sort, OrdersByMethod) {
  using V = std::vector<uint16_t>;
  SetupBucketSort(200, 8);
  struct Case {
    std::vector<int16_t> keys;
    uint8_t method;
    V order;
  } cases[] = {
      {{-5}, 1, V{0}},
      {{-5, -5}, 1, V{1, 0}},
      {{-5, -5}, 3, V{0, 1}},
      {{-5, -5}, 4, V{0, 1}},
      {{-5, -5, -5}, 1, V{2, 1, 0}},
      {{-5, -5, -5, -5}, 1, V{2, 3, 0, 1}},
      {{-30, -12, -90}, 1, V{2, 0, 1}},
      {{-30, -12, -90}, 3, V{2, 0, 1}},
      {{-30, -12, -90}, 4, V{1, 0, 2}},
      {{-30, -12, -90}, 0, V{0, 1, 2}},
      {{-30, -12, -90}, 2, V{0, 1, 2}},
      {{-30, -12, -90}, 5, V{0, 1, 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Sorted(c.keys, c.method), c.order) << int(c.method) << " " << c.keys.size();
  ReleaseBucketSort();
  EXPECT_EQ(Sorted({-30, -12, -90}, 4), (V{0, 1, 2}));  // not enabled: order unchanged
  EXPECT_EQ(Sorted({}, 1), V{});
}

TEST_F(Sort, RandomKeysComeOutAscending) {
  std::mt19937 rng(3);
  for (uint8_t method : {uint8_t(1), uint8_t(3)}) {
    std::vector<int16_t> keys(150);
    for (auto& k : keys) k = int16_t(-int(rng() % 40));
    const auto order = Sorted(keys, method);
    std::vector<uint16_t> seen(order);
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
    for (size_t i = 1; i < order.size(); ++i) ASSERT_LE(keys[order[i - 1]], keys[order[i]]);
  }
}

TEST_F(Sort, BucketOverflowFacesFollowTheSortedOnesInTheirOrder) {
  using V = std::vector<uint16_t>;
  SetupBucketSort(50, 2);
  // Face 1 (key 60) lies past the highest bucket; face 4 finds bucket 10 full.
  EXPECT_EQ(Sorted({-10, -60, -10, -3, -10, 30, -32768}, 4), (V{3, 0, 2, 5, 1, 4, 6}));
  SetupBucketSort(65535, 1000);  // capacity limited so the store holds 65536 entries
  EXPECT_EQ(BucketCapacity, 1);
  EXPECT_EQ(Sorted({-7, -7, -2}, 4), (V{2, 0, 1}));
  SetupBucketSort(10, 1000);
  EXPECT_EQ(BucketCapacity, 255);
  std::vector<int16_t> many(300, -4);
  const auto order = Sorted(many, 4);
  for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
}

class Render : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    target_ = platform::GetMem(64000);
    map_ = platform::GetMem(65535);
    std::memset(platform::SegPtr(map_), 77, 65536);
  }
  Seg target_ = 0, map_ = 0;
};

TEST_F(Render, NoFacesDrawNothingAndLineFacesDrawThreeEdges) {
  RenderScene();
  EngineObject obj;
  // Identity rotation, depth -256 (offset -256): screen = centre - point.
  MakeObject(obj, {{-10, -10, 0}, {-20, -10, 0}, {-10, -20, 0}}, {{0, 1, 2}});
  DrawNegFaces = true;
  ADDOBJECT(obj, 0, 0, 0, 15, 0, 0, -256, 1, map_, target_);
  ASSERT_EQ(SceneFaceCount, 1);
  EXPECT_EQ(ScreenX[1], 20);
  RenderScene();
  const uint8_t* t = platform::SegPtr(target_);
  int lit = 0;
  for (int i = 0; i < 65536; ++i) lit += t[i] == 15;
  EXPECT_EQ(lit, 11 + 11 + 11 - 3);  // three lines of 11 pixels, corners shared
  EXPECT_EQ(t[10 * 320 + 10], 15);
  EXPECT_EQ(t[15 * 320 + 15], 15);  // the diagonal from (20, 10) to (10, 20)
  EXPECT_EQ(t[11 * 320 + 11], 0);
}

TEST_F(Render, ModesMapShiftAndOwners) {
  EngineObject obj;
  MakeObject(obj, {{-10, -10, 0}, {-10, -20, 0}, {-20, -10, 0}}, {{0, 1, 2}});
  DrawNegFaces = true;
  const Seg second = platform::GetMem(64000);
  ADDOBJECT(obj, 0, 0, 0, 1, 0, 0, -256, 3, map_, target_);
  ADDOBJECT(obj, 0, 0, 0, 1, 0, 100, -256, 4, map_, second);
  ADDOBJECT(obj, 0, 0, 0, 1, 0, 50, -256, 7, map_, second);  // a mode that draws nothing
  RenderScene();
  const uint8_t* a = platform::SegPtr(target_);
  const uint8_t* b = platform::SegPtr(second);
  EXPECT_EQ(a[10 * 320 + 9], 77);
  EXPECT_EQ(a[110 * 320 + 9], 0);
  EXPECT_EQ(b[110 * 320 + 9], 77);
  EXPECT_EQ(b[60 * 320 + 9], 0);
  EXPECT_EQ(CurTriangle.TargetSeg, second);

  // The face shift: face 0 moves by 200 x 64 / 128 = 100 columns and -1 row.
  std::memset(platform::SegPtr(target_), 0, 64000);
  ClearScene();
  ADDOBJECT(obj, 0, 0, 0, 1, 0, 0, -256, 3, map_, target_);
  FaceShiftX.Allocate(16);
  FaceShiftY.Allocate(16);
  FaceShiftX[0] = 200;
  FaceShiftY[0] = -3;
  FaceShiftScale = 64;
  FaceShiftEnabled = true;
  RenderScene();
  EXPECT_EQ(a[10 * 320 + 9], 0);
  EXPECT_EQ(a[9 * 320 + 109], 77);
  EXPECT_EQ(CurTriangle.X1, 110);
  FaceShiftEnabled = false;

  // RenderMode 2: the first map into the slot's target, the second map into the other one.
  const Seg alt = platform::GetMem(64000), map2 = platform::GetMem(65535);
  std::memset(platform::SegPtr(map2), 33, 65536);
  std::memset(platform::SegPtr(map_), 44, 65536);
  RenderMode = 2;
  AltTargetSeg = alt;
  AltMapSeg1 = map_;
  AltMapSeg2 = map2;
  RenderScene();
  EXPECT_EQ(a[10 * 320 + 9], 44);
  EXPECT_EQ(platform::SegPtr(alt)[10 * 320 + 9], 33);
  RenderMode = 9;  // draws nothing
  std::memset(platform::SegPtr(target_), 0, 64000);
  RenderScene();
  EXPECT_EQ(a[10 * 320 + 9], 0);
}

// Mapped faces go to the filler in batches; a line face between them is drawn after the mapped
// faces before it and before those after it.
TEST_F(Render, LineFacesComeBetweenTheMappedFacesAroundThem) {
  EngineObject big, small;
  // Screen = centre - point: the line face (10, 10), (20, 10), (10, 20) lies inside the mapped
  // one (0, 0), (60, 0), (0, 60).
  MakeObject(big, {{0, 0, 0}, {-60, 0, 0}, {0, -60, 0}}, {{0, 1, 2}});
  MakeObject(small, {{-10, -10, 0}, {-20, -10, 0}, {-10, -20, 0}}, {{0, 1, 2}});
  DrawNegFaces = DrawPosFaces = true;
  const uint8_t* t = platform::SegPtr(target_);
  const auto lit = [&] { return std::count(t, t + 64000, uint8_t(15)); };
  ADDOBJECT(big, 0, 0, 0, 1, 0, 0, -256, 3, map_, target_);
  ADDOBJECT(small, 0, 0, 0, 15, 0, 0, -256, 1, map_, target_);
  RenderScene();
  EXPECT_EQ(lit(), 11 + 11 + 11 - 3);
  EXPECT_EQ(t[11 * 320 + 11], 77);
  ADDOBJECT(big, 0, 0, 0, 1, 0, 0, -256, 4, map_, target_);  // over the line
  RenderScene();
  EXPECT_EQ(lit(), 0);
}

// A face belongs to the first slot whose FaceEnd lies past it, whatever order the ends are in;
// a face past every end is not drawn.
TEST_F(Render, AFaceBelongsToTheFirstSlotWhoseEndLiesPastIt) {
  EngineObject obj;
  MakeObject(obj, {{-10, -10, 0}, {-20, -10, 0}, {-10, -20, 0}}, {{0, 1, 2}});
  DrawNegFaces = true;
  for (int16_t k = 0; k < 3; ++k)  // one face each, 50 rows apart, colours 1, 2, 3
    ADDOBJECT(obj, 0, 0, 0, uint8_t(k + 1), 0, int16_t(50 * k), -256, 1, map_, target_);
  const uint8_t* t = platform::SegPtr(target_);
  const auto colourOfFace = [&](int f) { return t[(10 + 50 * f) * 320 + 10]; };
  const struct {
    uint16_t ends[3];
    uint8_t colours[3];
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}},
      {{2, 1, 3}, {1, 1, 3}},
      {{3, 1, 2}, {1, 1, 1}},
      {{1, 1, 2}, {1, 3, 0}},
      {{0, 2, 1}, {2, 2, 0}},
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 3; ++k) ObjectTable[k + 1].FaceEnd = c.ends[k];
    std::memset(platform::SegPtr(target_), 0, 64000);
    RenderScene();
    for (int f = 0; f < 3; ++f)
      EXPECT_EQ(colourOfFace(f), c.colours[f])
          << "ends " << c.ends[0] << " " << c.ends[1] << " " << c.ends[2] << ", face " << f;
  }
}

// Scenes made and drawn on other cores (points, faces and the sort shared out, faces drawn in row
// bands) give the scene arrays, the bytes and the CurTriangle of the one pass, frame after
// frame (the bands move with what the frames before cost): two targets, a slot that draws
// nothing, faces no slot holds, faces culled by depth, the face shift, and a map that is also a
// target (drawn in one pass).
TEST_F(Render, OtherCoresMakeAndDrawWhatOnePassDoes) {
  EngineDone();
  EngineInit(2000, 600);
  std::mt19937 rng(12);
  for (int i = 0; i < 65536; ++i) platform::SegPtr(map_)[i] = uint8_t(rng());
  const Seg second = platform::GetMem(64000);
  EngineObject obj;
  // A jittered 15 x 10 grid past the screen's edges; faces of neighbours, one in fifty of any
  // three points.
  std::vector<Point> points;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 15; ++x)
      points.push_back({int16_t(x * 30 - 210 + int(rng() % 21) - 10),
                        int16_t(y * 30 - 150 + int(rng() % 21) - 10), int16_t(rng() % 60)});
  std::vector<Face> faces(500);
  for (auto& f : faces) {
    const uint16_t c = uint16_t(rng() % 126);  // a corner with neighbours right and below
    f = rng() % 50 == 0 ? Face{uint16_t(rng() % 150), uint16_t(rng() % 150), uint16_t(rng() % 150)}
        : rng() % 2   ? Face{c, uint16_t(c + 1), uint16_t(c + 15)}
                      : Face{uint16_t(c + 1), uint16_t(c + 16), uint16_t(c + 15)};
  }
  MakeObject(obj, points, faces);
  for (auto* n : {&obj.NormX, &obj.NormY, &obj.NormZ})
    for (uint16_t i = 0; i < 150; ++i) (*n)[i] = uint8_t(rng());
  DrawNegFaces = DrawPosFaces = true;
  FaceShiftX.Allocate(600);
  FaceShiftY.Allocate(600);
  for (uint16_t f = 0; f < 600; ++f) {
    FaceShiftX[f] = int16_t(int(rng() % 200) - 100);
    FaceShiftY[f] = int16_t(int(rng() % 200) - 100);
  }
  FaceShiftScale = 16;

  struct Result {
    std::vector<uint8_t> first, second;
    TriangleRecord last;
    std::vector<int32_t> scene;  // counts, then every entry of the scene arrays in use
  };
  const auto frame = [&](int n, int parts) {
    workers::SetParts(parts);
    ClearScene();
    FaceShiftEnabled = n % 3 == 1;
    NearDepth = n % 2 ? int16_t(-3000) : int16_t(-32768);  // some faces too near
    const Seg secondMap = n % 4 == 3 ? target_ : map_;  // a target read as a map
    const auto angle = [n](int k) { return BinaryAngle(n * 2011 + k * 7919); };
    ADDOBJECT(obj, angle(0), angle(1), angle(2), 0, 160, 100, -400, 3, map_, target_);
    ADDOBJECT(obj, angle(3), angle(4), angle(5), 0, 140, 90, -420, 4, secondMap, second);
    ADDOBJECT(obj, angle(6), angle(7), angle(8), 0, 170, 110, -380, 7, map_, target_);
    ADDOBJECT(obj, angle(9), angle(10), angle(11), 0, 150, 120, -430, 4, map_, target_);
    if (n % 5 == 2) ObjectTable[4].FaceEnd = uint16_t(ObjectTable[4].FaceEnd - 40);
    SortFaces();
    std::memset(platform::SegPtr(target_), 0, 64000);
    std::memset(platform::SegPtr(second), 0, 64000);
    RenderScene();
    Result r;
    r.first.assign(platform::SegPtr(target_), platform::SegPtr(target_) + 64000);
    r.second.assign(platform::SegPtr(second), platform::SegPtr(second) + 64000);
    r.last = CurTriangle;
    r.scene = {SceneFaceCount, ScenePointCount, ObjectCount};
    for (uint16_t k = 0; k < SceneFaceCount; ++k)
      for (int v : {int(FaceOrder[k]), int(SceneV1[k]), int(SceneV2[k]), int(SceneV3[k]),
                    int(FaceDepth[k])})
        r.scene.push_back(v);
    for (uint16_t k = 0; k < ScenePointCount; ++k)
      for (int v : {int(ScreenX[k]), int(ScreenY[k]), int(PointDepth[k]), int(MapU[k]),
                    int(MapV[k])})
        r.scene.push_back(v);
    return r;
  };
  constexpr int Frames = 40;
  std::vector<Result> one;
  for (int n = 0; n < Frames; ++n) {
    one.push_back(frame(n, 1));
    ASSERT_LT(std::count(one[n].first.begin(), one[n].first.end(), 0), 40000) << n;
  }
  for (int parts = 2; parts <= workers::MaxParts; ++parts)
    for (int n = 0; n < Frames; ++n) {
      const Result many = frame(n, parts);
      ASSERT_EQ(many.scene, one[n].scene) << "frame " << n << ", " << parts << " parts";
      ASSERT_EQ(many.first, one[n].first) << "frame " << n << ", " << parts << " parts";
      ASSERT_EQ(many.second, one[n].second) << "frame " << n << ", " << parts << " parts";
      ASSERT_EQ(std::memcmp(&many.last, &one[n].last, sizeof many.last), 0) << n << ", " << parts;
    }
  workers::SetParts(0);
}

}  // namespace
}  // namespace enginetest
