// ADDOBJECT's face test with AVX-512 against the one pass's (KeepFaces): the same faces kept, in
// the same order, with the same keys, on random faces whose edges lie at the halving thresholds
// or wrap at 16 bits, under every choice of sides and depth limits.
#include <random>
#include <vector>

#include "engine/cpu.h"
#include "engine/scene_cores.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using FastFaces = EngineTest;
using engine::scene::KeptFace;

TEST_F(FastFaces, Avx512FaceTestMatchesThePlainOne) {
  if (!engine::HaveAvx512()) GTEST_SKIP() << "no AVX-512 here";
  EngineInit(200, 200);  // the scene arrays hold every 16-bit index whatever their size
  std::mt19937 rng(3141);
  // Screen positions whose differences fall on either side of -127 and 127, of their doubles
  // and quadruples, and wrap at 16 bits.
  const int16_t edges[] = {0,    1,    -1,    126,   127,    128,   -126,   -127,  -128,
                           253,  254,  255,   256,   -254,   -255,  -256,   -257,  510,
                           -510, 1000, -1000, 16383, -16384, 32767, -32768, 30000, -30000};
  auto position = [&] {
    return rng() % 3 == 0 ? int16_t(rng())
                          : int16_t(edges[rng() % std::size(edges)] + int(rng() % 3) - 1);
  };
  int all = 0, none = 0;
  for (int round = 0; round < 400; ++round) {
    const uint32_t count = round < 48 ? uint32_t(round + 1) : uint32_t(rng() % 700) + 1;
    // An object of 40 points; its corners among them, now and then past them, or anywhere in
    // the 16-bit index. The scene's first point such that some objects' points wrap past it.
    const uint32_t points = round % 4 == 0 ? 65536 : 90;
    ScenePointCount = uint16_t(round % 3 == 0 ? 65536 - rng() % 30 : rng() % 2000);
    std::vector<Point> pts(40);
    std::vector<Face> faces(count);
    for (Face& f : faces)
      for (uint16_t& c : f)
        c = uint16_t(round % 4 == 1 && rng() % 100 == 0 ? rng() % points : rng() % 40);
    EngineObject obj;
    MakeObject(obj, pts, faces);
    for (uint32_t c = 0; c < points; ++c) {
      const uint16_t p = uint16_t(ScenePointCount + c);
      ScreenX[p] = position();
      ScreenY[p] = position();
      PointDepth[p] = round % 2 ? int16_t(-int(rng() % 12000)) : int16_t(rng());
    }
    DrawNegFaces = round & 1;
    DrawPosFaces = round & 2;
    const int16_t limits[][2] = {{-32768, 32767}, {-20000, -3}, {-9000, -8000}, {5, -5}};
    NearDepth = limits[(round / 4) % 4][0];
    FarDepth = limits[(round / 4) % 4][1];

    std::vector<KeptFace> plain(count);
    const uint32_t want = engine::scene::KeepFaces(obj, 0, count, plain.data());
    const uint16_t base = uint16_t(rng() % 3000);
    SceneFaceCount = base;
    for (auto* a : {&FaceOrder, &SceneV1, &SceneV2, &SceneV3})
      for (uint32_t k = 0; k < 65536; ++k) (*a)[uint16_t(k)] = 0xBEEF;
    for (uint32_t k = 0; k < 65536; ++k) FaceDepth[uint16_t(k)] = int16_t(0xBEEF);
    const uint32_t got = engine::scene::AppendFacesAvx512(obj, count);
    ASSERT_EQ(got, want) << "round " << round;
    for (uint32_t i = 0; i < want; ++i) {
      const uint16_t k = uint16_t(base + i);
      ASSERT_EQ(SceneV1[k], plain[i].a) << "round " << round << " face " << i;
      ASSERT_EQ(SceneV2[k], plain[i].b) << "round " << round << " face " << i;
      ASSERT_EQ(SceneV3[k], plain[i].c) << "round " << round << " face " << i;
      ASSERT_EQ(FaceDepth[k], plain[i].key) << "round " << round << " face " << i;
      ASSERT_EQ(FaceOrder[k], k) << "round " << round << " face " << i;
    }
    // Nothing written before or past the kept faces.
    for (uint32_t k : {uint32_t(base) - 1, base + want, base + want + 15}) {
      if (k >= 65536) continue;
      ASSERT_EQ(SceneV1[uint16_t(k)], 0xBEEF) << "round " << round;
      ASSERT_EQ(FaceOrder[uint16_t(k)], 0xBEEF) << "round " << round;
      ASSERT_EQ(FaceDepth[uint16_t(k)], int16_t(0xBEEF)) << "round " << round;
    }
    all += count >= 16 && want == count;
    none += count >= 16 && want == 0;
  }
  EXPECT_GT(all, 0);  // the table reached both ends
  EXPECT_GT(none, 0);
}

}  // namespace
}  // namespace enginetest
