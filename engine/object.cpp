// Object files (.cof: header, points, faces) and point-normal files (.nrm), read as they lie.
#include "engine/object.h"

#include <string>

#include "display/screen.h"
#include "engine/engine_state.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace {

using platform::console::WriteLn;

uint16_t Word(const uint8_t* b) { return uint16_t(b[0] | (b[1] << 8)); }

}  // namespace

void LoadObject(std::string_view name, EngineObject& obj) {
  const uint32_t free0 = platform::MemAvail();
  if (!platform::files::Exists(name)) {
    SetTextMode();
    WriteLn("File not found " + std::string(name));
    EngineDone();
    platform::HaltOnError(1);
  }
  platform::files::DosFile f;
  f.Open(name);
  uint8_t header[4];
  f.ReadExact(header, 4);
  obj.LastPoint = Word(header);
  obj.LastFace = Word(header + 2);

  // The memory figure of the original engine (larger than what the arrays take).
  const uint32_t demanded = 12u * obj.LastPoint + 6u * obj.LastFace + 108u;
  if (MemCheck && demanded > free0) {
    // No mode switch on this path: the lines go out in whatever mode is current.
    EngineFatal({"Memory error!", "Not enough memory free!",
                 "Free mem        : " + std::to_string(free0),
                 "Demanded memory : " + std::to_string(demanded),
                 "Memory needed   : " + std::to_string(demanded - free0)},
                false);
  }
  if (Verbose) WriteLn("Before getmem: " + std::to_string(platform::MemAvail()));

  // Sizes in 32 bits: a header count of 65535 still reserves its extra entries.
  const uint32_t points = uint32_t(obj.LastPoint);
  const uint32_t faces = uint32_t(obj.LastFace);
  obj.NormX.Allocate(points + 8);
  obj.NormY.Allocate(points + 8);
  obj.NormZ.Allocate(points + 8);
  obj.PointX.Allocate(points + 6);
  obj.PointY.Allocate(points + 6);
  obj.PointZ.Allocate(points + 6);
  obj.FaceV1.Allocate(faces + 6);
  obj.FaceV2.Allocate(faces + 6);
  obj.FaceV3.Allocate(faces + 6);

  if (Verbose) {
    // Signed 32-bit figures, as the heap reports them: the "lost" amount may come out negative.
    const int64_t now = platform::MemAvail();
    WriteLn("After getmem              : " + std::to_string(now));
    WriteLn("Memory demanded           : " + std::to_string(demanded));
    WriteLn("Actual memory amount used : " + std::to_string(int64_t(free0) - now));
    WriteLn("Memory lost in cyberspace : " + std::to_string(now + demanded - int64_t(free0)));
  }

  uint8_t rec[6];
  for (uint32_t i = 0; i <= points; ++i) {
    const uint16_t k = uint16_t(i);
    f.ReadExact(rec, 6);
    obj.PointX[k] = int16_t(Word(rec));
    obj.PointY[k] = int16_t(Word(rec + 2));
    obj.PointZ[k] = int16_t(Word(rec + 4));
    obj.NormX[k] = obj.NormY[k] = obj.NormZ[k] = 0;
  }
  for (uint32_t j = 0; j <= faces; ++j) {
    const uint16_t k = uint16_t(j);
    f.ReadExact(rec, 6);
    const uint16_t v[3] = {Word(rec), Word(rec + 2), Word(rec + 4)};
    // A corner past the last point would later send the engine outside its arrays.
    for (int c = 0; c < 3; ++c) {
      if (v[c] > obj.LastPoint) {
        f.Close();
        FreeObject(obj);
        EngineFatal({"Bad object file " + std::string(name),
                     "Face " + std::to_string(j) + " names point " + std::to_string(v[c]) +
                         ", highest point " + std::to_string(obj.LastPoint)});
      }
    }
    obj.FaceV1[k] = v[0];
    obj.FaceV2[k] = v[1];
    obj.FaceV3[k] = v[2];
  }
  f.Close();
}

void LoadNormals(std::string_view name, EngineObject& obj) {
  if (!platform::files::Exists(name)) return;
  platform::files::DosFile f;
  f.Open(name);
  uint8_t rec[3];
  for (uint32_t i = 0; i <= obj.LastPoint; ++i) {
    const uint16_t k = uint16_t(i);
    f.ReadExact(rec, 3);
    obj.NormX[k] = rec[0];
    obj.NormY[k] = rec[1];
    obj.NormZ[k] = rec[2];
  }
  f.Close();
}

void FreeObject(EngineObject& obj) {
  obj.PointX.Release();
  obj.PointY.Release();
  obj.PointZ.Release();
  obj.NormX.Release();
  obj.NormY.Release();
  obj.NormZ.Release();
  obj.FaceV1.Release();
  obj.FaceV2.Release();
  obj.FaceV3.Release();
}
