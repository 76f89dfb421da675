// KeyframedFlightScene: an object flies along the key poses of the path file "cpix", one key every
// 64 ticks, turning with the rows of the music, and reaches the screen through the shuffled copy.
#include "display/pcx.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "real/numeric.h"
#include "scenes/keyframed_flight.h"
#include "scenes/frame_end.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"
#include "scenes/shuffle.h"
#include "sound/kit.h"

namespace {

// Little-endian fields of a record.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int16_t SignedWord(const uint8_t* p) { return int16_t(Word(p)); }

FlightPose PoseAt(const uint8_t* p) {
  FlightPose pose;
  pose.a = Word(p);
  pose.b = Word(p + 2);
  pose.c = Word(p + 4);
  pose.camX = SignedWord(p + 6);
  pose.camY = SignedWord(p + 8);
  pose.camZ = SignedWord(p + 10);
  return pose;
}

// The angle ring of this interpolator has 65535 units, not 65536 (value x 64).
constexpr int32_t AngleRing64 = 65535 * 64;

}  // namespace

FlightHeader ReadFlightHeader(platform::files::DosFile& file) {
  uint8_t raw[FlightHeaderBytes] = {};
  file.Read(raw, FlightHeaderBytes);  // a short file leaves the rest 0
  FlightHeader h;
  const uint8_t n = raw[0] > 11 ? 11 : raw[0];  // the name field holds at most 11 characters
  for (uint8_t i = 0; i < n; ++i) h.name[i] = char(raw[1 + i]);
  h.name[n] = '\0';
  h.scaleX = SignedWord(raw + 12);
  h.scaleY = SignedWord(raw + 14);
  h.scaleZ = SignedWord(raw + 16);
  h.start = PoseAt(raw + 18);
  h.startMode = raw[30];
  return h;
}

bool ReadFlightKey(platform::files::DosFile& file, FlightKey& key) {
  uint8_t raw[FlightKeyBytes] = {};
  if (file.Read(raw, FlightKeyBytes) < FlightKeyBytes) {
    key.mode = 0;  // a cut record is ignored: the pose holds still
    return false;
  }
  key.target = PoseAt(raw);
  key.mode = raw[12];
  return true;
}

int32_t FlightAngleStep(uint16_t target, uint16_t current) {
  const int32_t d = int32_t(target) - int32_t(current);
  const int32_t size = d < 0 ? -d : d;
  if (size < 32000) return d;  // 32000, not 32768, decides the way round
  if (target > current) return -(65535 - size);
  return 65535 - size;
}

void BuildFlightTables(const FlightPose& current, const FlightKey& key, FlightTables& tables) {
  // Accumulators in fixed point with 6 fraction bits (value x 64).
  int32_t angleAcc[3] = {int32_t(current.a) * 64, int32_t(current.b) * 64, int32_t(current.c) * 64};
  int32_t camAcc[3] = {int32_t(current.camX) * 64, int32_t(current.camY) * 64,
                       int32_t(current.camZ) * 64};
  const int32_t angleStep[3] = {FlightAngleStep(key.target.a, current.a),
                                FlightAngleStep(key.target.b, current.b),
                                FlightAngleStep(key.target.c, current.c)};
  // Camera steps wrap at 16 bits and are read signed.
  const int32_t camStep[3] = {int16_t(uint16_t(key.target.camX - current.camX)),
                              int16_t(uint16_t(key.target.camY - current.camY)),
                              int16_t(uint16_t(key.target.camZ - current.camZ))};
  uint16_t* angleTable[3] = {tables.a, tables.b, tables.c};
  int16_t* camTable[3] = {tables.camX, tables.camY, tables.camZ};

  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 3; ++j) {
      angleTable[j][i] = uint16_t(angleAcc[j] / 64);  // truncating, low 16 bits
      camTable[j][i] = int16_t(uint16_t(camAcc[j] / 64));
    }
    // Easing: sin(2 pi (i - 16) / 64), -1 at entry 0, 0 at 16, +1 at 32.
    const real::Extended s = SinTable[uint16_t((i - 16) * 1024) >> 5];
    for (int j = 0; j < 3; ++j) {
      if (key.mode == 2) {
        angleAcc[j] += angleStep[j] + real::Round32(angleStep[j] * s);
        camAcc[j] += camStep[j] + real::Round32(camStep[j] * s / 2);
      } else if (key.mode == 1) {
        angleAcc[j] += angleStep[j];
        camAcc[j] += camStep[j];
      }
      if (angleAcc[j] < 0) {
        angleAcc[j] += AngleRing64;
      } else if (angleAcc[j] > AngleRing64) {
        angleAcc[j] -= AngleRing64;
      }
    }
  }
}

namespace {

struct FlightState {
  platform::files::DosFile path;
  FlightPose current;  // the pose last passed to ADDOBJECT
  FlightTables tables{};
  uint32_t keyTicks = 0;  // tick count at which the current key was read
};

void OpenPath(FlightState& st) {
  if (!st.path.Open("cpix")) {
    // As for a missing object file: text mode, the name, the engine released, exit code 1.
    EngineDone();
    EngineFatal({"File not found cpix"});
  }
}

void FlightSetup(FlightState& st) {
  SetTimerRate(100);  // about 46.4 Hz: a key lasts 64 ticks, about 1.38 s
  SortMethod = 1;
  platform::timer::SetTicks(0);
  st.keyTicks = 0;
  OpenPath(st);
  const FlightHeader h = ReadFlightHeader(st.path);
  LoadObject(h.name, SceneObject);  // a plain DOS name in the data directory, nothing else
  RotateObject(SceneObject, 49152, 0, 0);
  CenterObject(SceneObject);
  LoadNormals("spel.nrm", SceneObject);
  ScaleObject(SceneObject, h.scaleX, h.scaleY, h.scaleZ);
  LoadPCX("metal1.pcx", LightMap.Seg, 0);
  ShowPicturePalette();
  DrawPosFaces = false;
  DrawNegFaces = true;
  FarDepth = -300;
  st.current.a = h.start.a;
  st.current.b = h.start.b;
  st.current.c = h.start.c;
  CamX = h.start.camX;
  CamY = h.start.camY;
  CamZ = h.start.camZ;
  platform::timer::SetTicks(64);  // the first frame reads the first key at once
  Perspective = 32;
}

void FlightFrame(FlightState& st) {
  const uint32_t t = platform::timer::Ticks();
  uint16_t k = uint16_t(t - st.keyTicks);
  if (k > 63) {
    st.keyTicks = t;
    FlightKey key;
    ReadFlightKey(st.path, key);
    st.current.camX = CamX;
    st.current.camY = CamY;
    st.current.camZ = CamZ;
    BuildFlightTables(st.current, key, st.tables);
    k = 0;
  }
  // The roll with the row: 512 units per row on top of the path's angle A.
  st.current.a = uint16_t(CurrentRow() * 512 + st.tables.a[k]);
  st.current.b = st.tables.b[k];
  st.current.c = st.tables.c[k];
  CamX = st.tables.camX[k];
  CamY = st.tables.camY[k];
  CamZ = st.tables.camZ[k];

  ClearBuffer(PicSeg, 0);
  ClearScene();
  ADDOBJECT(SceneObject, st.current.a, st.current.b, st.current.c, 0, 160, 100, 0, 3, LightMap.Seg,
            PicSeg);
  SortFaces();
  RenderScene();
  ShuffledCopy(PicSeg);
  if (platform::Random(5) == 0) CopyBuffer(LightMap.Seg, ScreenSeg);
}

}  // namespace

void KeyframedFlightScene(int16_t lastOrder) {
  FlightState st;
  FlightSetup(st);
  for (;;) {
    FlightFrame(st);
    // The frame is shown in any case; this scene compares the order position unsigned.
    const bool ended = FrameEndUnsigned(uint16_t(lastOrder));
    if (st.path.Eof() || ended) break;  // the last key's move shows for one frame
  }
  st.path.Close();
  FreeObject(SceneObject);
}
