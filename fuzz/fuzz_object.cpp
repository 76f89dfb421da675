// Object and normal files: part 1 of the input is the .cof file, part 2 (optional) the .nrm
// file (empty: none), part 3 (optional) the frame's settings. Loaded, normals computed, then one frame drawn.
#include "harness.h"

#include "engine/transform.h"

namespace {

void Frame(fuzz::Options& o) {
  const uint16_t a = o.Word(), b = o.Word(), c = o.Word();
  const uint8_t modes[] = {1, 3, 4};
  const uint8_t faceMode = modes[o.Byte() % 3];
  const uint8_t sorts[] = {1, 2, 3, 4};
  SortMethod = sorts[o.Byte() % 4];
  if (SortMethod == 4) SetupBucketSort(uint16_t(o.Byte() * 4), uint16_t(o.Byte()));
  const uint8_t flags = o.Byte();
  DrawNegFaces = flags & 1;
  DrawPosFaces = !(flags & 2);
  RenderMode = uint8_t((flags >> 2) % 3);
  CamX = int16_t(o.Word());
  CamY = int16_t(o.Word());
  CamZ = int16_t(o.Word());
  if (flags & 0x10) Perspective = int16_t(o.Word());
  ClearBuffer(PicSeg, 0);
  ClearScene();
  ADDOBJECT(SceneObject, a, b, c, uint8_t(flags >> 5), 160, 100, int16_t(o.Word()), faceMode,
            LightMap.Seg, PicSeg);
  SortFaces();
  RenderScene();
}

}  // namespace

FUZZ_ENTRY(const uint8_t* data, size_t size) {
  fuzz::FreshMachine();
  const auto parts = fuzz::Split(data, size);
  fuzz::WriteFile("fuzz.cof", parts[0]);
  if (parts.size() > 1 && !parts[1].empty()) fuzz::WriteFile("fuzz.nrm", parts[1]);
  fuzz::Options o{parts.size() > 2 ? parts[2] : std::string_view()};
  fuzz::Run([&] {
    fuzz::StartEngine();
    LoadObject("fuzz.cof", SceneObject);
    LoadNormals("fuzz.nrm", SceneObject);
    Frame(o);  // with the file's normals
    const uint8_t steps = o.Byte();
    if (steps & 1) CenterObject(SceneObject);
    if (steps & 2) ScaleObject(SceneObject, int16_t(o.Word()), int16_t(o.Word()), int16_t(o.Word()));
    if (steps & 4) RotateObject(SceneObject, o.Word(), o.Word(), o.Word());
    Calcnormals(SceneObject);
    Frame(o);  // with the computed ones
  });
  return 0;
}
