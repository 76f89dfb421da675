// A wire-frame and an environment-mapped object rendered to pictures in /tmp for a look.
#include "engine/effects.h"
#include "engine/transform.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using Pictures = EngineTest;

// A closed box of 12 triangles, corners listed counter-clockwise seen from outside.
void MakeBox(EngineObject& obj, int16_t s) {
  std::vector<Point> p;
  for (int i = 0; i < 8; ++i)
    p.push_back({int16_t(i & 1 ? s : -s), int16_t(i & 2 ? s : -s), int16_t(i & 4 ? s : -s)});
  std::vector<Face> f;
  auto quad = [&](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    f.push_back({a, b, c});
    f.push_back({a, c, d});
  };
  quad(0, 2, 3, 1);
  quad(4, 5, 7, 6);
  quad(0, 1, 5, 4);
  quad(2, 6, 7, 3);
  quad(0, 4, 6, 2);
  quad(1, 3, 7, 5);
  MakeObject(obj, p, f);
}

TEST_F(Pictures, WireFrameAndMappedBox) {
  EngineInit(2500, 1400);
  const Seg screen = platform::GetMem(64000);
  BigBuffer light;
  AllocBigBuffer(light);
  MakeLightMap(light, 0, 0);
  EngineObject box;
  MakeBox(box, 50);
  Calcnormals(box);
  Perspective = 32;  // depth = rotated z: the box stays well in front of the viewer
  // Seen from any side, a closed box shows between one and three faces of the six; with both
  // orientations drawn as lines every edge shows.
  DrawNegFaces = true;
  ClearScene();
  ADDOBJECT(box, 3000, 5000, 1000, 200, 80, 100, -300, 1, light.Seg, screen);
  DrawNegFaces = false;
  for (int side : {0, 1}) {
    DrawNegFaces = side == 1;
    DrawPosFaces = side == 0;
    ADDOBJECT(box, 3000, 5000, 1000, 0, 240, 100, -300, 4, light.Seg, screen);
  }
  ASSERT_EQ(ObjectCount, 3);
  SortFaces();
  RenderScene();
  // to look at; named for the user, so that another user's earlier run cannot stand in the way
  const std::string png = ::testing::TempDir() + "q71_engine_box." + std::to_string(getuid()) + ".png";
  ASSERT_TRUE(WriteBufferPng(png, platform::SegPtr(screen)));
  // The wire frame's corner pixels and a lit interior of the mapped box.
  const uint8_t* s = platform::SegPtr(screen);
  int wire = 0, mapped = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      wire += x < 160 && s[y * 320 + x] == 200;
      mapped += x >= 160 && s[y * 320 + x] != 0;
    }
  EXPECT_GT(wire, 300);
  EXPECT_GT(mapped, 3000);
  FreeBigBuffer(light);
}

}  // namespace
}  // namespace enginetest
