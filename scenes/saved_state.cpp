// Saved states of the machine: every part in a fixed order, read back in the same order.
#include "scenes/saved_state.h"

#include <stdexcept>
#include <type_traits>

#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "engine/engine_state.h"
#include "engine/raster.h"
#include "engine/scene.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "platform/snapshot.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "scenes/embossed_logo.h"
#include "scenes/scene_state.h"
#include "scenes/shuffle.h"
#include "sound/kit.h"

namespace {

using platform::snapshot::Reader;
using platform::snapshot::Writer;

constexpr uint32_t Magic = 0x53373151;  // "Q71S"
constexpr uint32_t Version = 1;

// Plain values and arrays of them, written as they lie in memory.
template <class T>
void Plain(Writer& out, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  out.Value(v);
}
template <class T>
void Plain(Reader& in, T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  in.Value(v);
}

// A heap array: whether it is held, its count and every entry its storage holds (the entries
// past the count included: a 16-bit index reaches them).
template <class T>
void Array(Writer& out, const platform::HeapArray<T>& a) {
  out.Value(a.Allocated());
  out.Value(a.Count());
  if (a.Allocated())
    out.Put(const_cast<platform::HeapArray<T>&>(a).data(), size_t(a.Entries()) * sizeof(T));
}
template <class T>
void Array(Reader& in, platform::HeapArray<T>& a) {
  const bool held = in.Value<bool>();
  const auto count = in.Value<uint32_t>();
  if (count > 2 * 65536) throw std::runtime_error("a saved state with an array of no engine");
  if (!held) {
    a.Release();
    return;
  }
  if (!a.Allocated() || a.Count() != count)
    a.Allocate(count);  // the heap's count is restored after
  in.Get(a.data(), size_t(a.Entries()) * sizeof(T));
}

// Everything the display, the engine and the scenes keep, in one order for both directions.
template <class IO, class Object>
void DemoParts(IO& io, Object& sceneObject) {
  Plain(io, PicSeg);
  Plain(io, NoiseSeg);
  Plain(io, WorkSeg);
  Plain(io, PicturePalette);

  Plain(io, Perspective);
  Plain(io, CamX);
  Plain(io, CamY);
  Plain(io, CamZ);
  Plain(io, MapAngleX);
  Plain(io, MapAngleY);
  Plain(io, MapAngleZ);
  Plain(io, UseMapAngles);
  Plain(io, DrawNegFaces);
  Plain(io, DrawPosFaces);
  Plain(io, NearDepth);
  Plain(io, FarDepth);
  Plain(io, SortMethod);
  Plain(io, RenderMode);
  Plain(io, MemCheck);
  Plain(io, Verbose);
  Plain(io, BucketSortEnabled);
  Plain(io, HighestBucket);
  Plain(io, BucketCapacity);
  Plain(io, FaceShiftEnabled);
  Plain(io, FaceShiftScale);
  Plain(io, AltTargetSeg);
  Plain(io, AltMapSeg1);
  Plain(io, AltMapSeg2);
  Plain(io, EngineInstalled);
  Plain(io, MaxFaces);
  Plain(io, MaxPoints);
  Plain(io, ObjectCount);
  Plain(io, SceneFaceCount);
  Plain(io, ScenePointCount);
  Plain(io, ObjectTable);
  Plain(io, CurTriangle);
  Array(io, BucketCounts);
  Array(io, BucketStore);
  Array(io, FaceOrder);
  Array(io, FaceDepth);
  Array(io, SceneV1);
  Array(io, SceneV2);
  Array(io, SceneV3);
  Array(io, ScreenX);
  Array(io, ScreenY);
  Array(io, PointDepth);
  Array(io, MapU);
  Array(io, MapV);
  Array(io, FaceShiftX);
  Array(io, FaceShiftY);

  Plain(io, ScenePalette);
  Plain(io, RowOffsets);
  Plain(io, LightMap);
  Plain(io, sceneObject.LastFace);
  Plain(io, sceneObject.LastPoint);
  Array(io, sceneObject.NormX);
  Array(io, sceneObject.NormY);
  Array(io, sceneObject.NormZ);
  Array(io, sceneObject.PointX);
  Array(io, sceneObject.PointY);
  Array(io, sceneObject.PointZ);
  Array(io, sceneObject.FaceV1);
  Array(io, sceneObject.FaceV2);
  Array(io, sceneObject.FaceV3);
  Plain(io, RowFadeLevels);
  Plain(io, SineOffsets);
  Plain(io, CosineOffsets);
  Plain(io, ColumnSource);
  Plain(io, RowSource);
}

}  // namespace

std::string SavedStateSetup() {
  const DriverFormat f = LoadedFormat();
  return "card " + std::to_string(f.rate) + " Hz " + std::to_string(f.bits) + "-bit " +
         std::to_string(f.channels) + " channel(s); fades " + (ShowFades ? "shown" : "as made");
}

std::vector<uint8_t> SaveMachine() {
  Writer out;
  out.Value(Magic);
  out.Value(Version);
  DemoParts(out, SceneObject);
  platform::SaveHeap(out);  // after the arrays, whose count it holds
  platform::vga::Save(out);
  platform::timer::Save(out);
  platform::SavePorts(out);
  out.Value(platform::RandSeed());
  return std::move(out.Bytes());
}

void RestoreMachine(const std::vector<uint8_t>& bytes) {
  Reader in(bytes);
  if (in.Value<uint32_t>() != Magic || in.Value<uint32_t>() != Version)
    throw std::runtime_error("not a saved state of this program");
  DemoParts(in, SceneObject);
  platform::RestoreHeap(in);
  platform::vga::Restore(in);
  platform::timer::Restore(in);
  platform::RestorePorts(in);
  platform::SetRandSeed(in.Value<uint32_t>());
  if (!in.AtEnd()) throw std::runtime_error("a saved state has bytes over");
}
