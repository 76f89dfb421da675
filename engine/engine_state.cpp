// The engine's one scene: settings with their start-up values, the sine table, the scene arrays,
// the object table, installation and the fatal-error convention.
#include "engine/engine_state.h"

#include <cmath>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "real/numeric.h"


// An angle shifted right by 5 is at most 2047, so S and K never reach the last entry, 2048, which
// closes the full turn. Angle 16384 gives entry 512, sin(pi / 2) = 1.
float SinTable[2049];

int16_t Perspective = 160;
int16_t CamX = 0, CamY = 0, CamZ = 0;
BinaryAngle MapAngleX = 0, MapAngleY = 0, MapAngleZ = 0;
bool UseMapAngles = true;
bool DrawNegFaces = false;
bool DrawPosFaces = true;
int16_t NearDepth = -32000;
int16_t FarDepth = 32000;
uint8_t SortMethod = 1;
uint8_t RenderMode = 0;
bool MemCheck = true;
bool Verbose = false;

bool BucketSortEnabled = false;
uint16_t HighestBucket = 0;
uint16_t BucketCapacity = 0;
platform::HeapArray<uint8_t> BucketCounts;
platform::HeapArray<uint16_t> BucketStore;

bool FaceShiftEnabled = false;
uint16_t FaceShiftScale = 0;
Seg AltTargetSeg = 0, AltMapSeg1 = 0, AltMapSeg2 = 0;

bool EngineInstalled = false;
uint16_t MaxFaces = 0, MaxPoints = 0;
uint16_t ObjectCount = 0, SceneFaceCount = 0, ScenePointCount = 0;

platform::HeapArray<uint16_t> FaceOrder;
platform::HeapArray<int16_t> FaceDepth;
platform::HeapArray<uint16_t> SceneV1, SceneV2, SceneV3;
platform::HeapArray<int16_t> ScreenX, ScreenY, PointDepth;
platform::HeapArray<uint8_t> MapU, MapV;

ObjectSlot ObjectTable[ObjectSlots + 1];

void EngineFatal(std::initializer_list<std::string> lines, bool switchToText) {
  // The mode switch clears the screen, so it has to come before the lines are written.
  if (switchToText) SetTextMode();
  for (const std::string& line : lines) platform::console::WriteLn(line);
  platform::HaltOnError(1);
}

void EngineStartup() {
  MapAngleX = MapAngleY = MapAngleZ = 0;
  MaxFaces = 0;
  MaxPoints = 0;
  // i x pi in extended precision, divided by 1024, the sine rounded to a single.
  for (int i = 0; i <= 2048; ++i) SinTable[i] = float(real::Sin(i * real::Pi / 1024));
  EngineInstalled = false;
  DrawNegFaces = false;
  DrawPosFaces = true;
  CamX = CamY = CamZ = 0;
  FarDepth = 32000;
  NearDepth = -32000;
  SortMethod = 1;
  SetTextMode();
  Verbose = false;
  MemCheck = true;
  UseMapAngles = true;
  BucketSortEnabled = false;
  platform::console::WriteLn("Tavrel QR-mode V3.1415 - 3D engine of Velkor-Tandemics");
  Perspective = 160;
}

void EngineInit(uint16_t maxFaces, uint16_t maxPoints) {
  if (MemCheck) {
    const uint32_t free = platform::MemAvail();
    // Five 16-bit arrays make 10 bytes a face. The point arrays take 8 bytes a point, so 12 is
    // generous, and 248 covers the spare entries. 1000 faces and 500 points demand 10000 + 6000 +
    // 248 = 16248 bytes.
    const uint32_t demanded = 10u * maxFaces + 12u * maxPoints + 248u;
    if (demanded > free) {
      // Text mode already: EngineInit runs before the graphics start.
      EngineFatal({"Memory error!", "Not enough memory free!",
                   "Free mem        : " + std::to_string(free),
                   "Demanded memory : " + std::to_string(demanded),
                   "Memory needed   : " + std::to_string(demanded - free)},
                  false);
    }
  }
  // A repeated call passes the memory check again but keeps the first sizes; only EngineDone makes
  // room for new ones.
  if (EngineInstalled) return;
  MaxFaces = maxFaces;
  MaxPoints = maxPoints;
  const uint32_t faces = uint32_t(MaxFaces) + 8;
  const uint32_t points = uint32_t(MaxPoints) + 14;
  FaceOrder.Allocate(faces);
  FaceDepth.Allocate(faces);
  SceneV1.Allocate(faces);
  SceneV2.Allocate(faces);
  SceneV3.Allocate(faces);
  ScreenX.Allocate(points);
  ScreenY.Allocate(points);
  PointDepth.Allocate(points);
  MapU.Allocate(uint32_t(MaxPoints) + 24);
  MapV.Allocate(uint32_t(MaxPoints) + 24);
  EngineInstalled = true;
  // The counter is 32 bits wide because a 16-bit one could never pass a MaxFaces of 65535. The
  // order starts as the identity, MaxFaces itself included.
  for (uint32_t i = 0; i <= MaxFaces; ++i) {
    FaceOrder[uint16_t(i)] = uint16_t(i);
    FaceDepth[uint16_t(i)] = int16_t(i);
  }
}

// MaxFaces and MaxPoints keep their old values, so EngineInstalled has to be tested before them.
// The bucket tables are left to ReleaseBucketSort.
void EngineDone() {
  if (!EngineInstalled) return;
  EngineInstalled = false;
  FaceOrder.Release();
  FaceDepth.Release();
  SceneV1.Release();
  SceneV2.Release();
  SceneV3.Release();
  ScreenX.Release();
  ScreenY.Release();
  PointDepth.Release();
  MapU.Release();
  MapV.Release();
}

// Only the counts return to 0; the scene arrays and the object table keep their old contents.
void ClearScene() {
  ObjectCount = 0;
  SceneFaceCount = 0;
  ScenePointCount = 0;
}

void AllocBigBuffer(BigBuffer& buffer) {
  // 65535 bytes requested: the heap hands out a whole 65536-byte block.
  buffer.Block = platform::GetMem(65535);
  // FreeBigBuffer returns Block, not Seg, so Block must stay as GetMem gave it.
  buffer.Seg = buffer.Block;
  buffer.Allocated = true;
}

void FreeBigBuffer(BigBuffer& buffer) {
  // A record freed twice would return a block that may belong to someone else by now.
  if (!buffer.Allocated) return;
  platform::FreeMem(buffer.Block, 65535);
  buffer.Allocated = false;
}

void SetupBucketSort(uint16_t highestBucket, uint16_t capacity) {
  // Widened before adding, so 65535 gives 65536 buckets and not 0, which would break the division
  // below.
  const uint32_t buckets = uint32_t(highestBucket) + 1;
  uint32_t cap = capacity;
  if (cap > 255) cap = 255;
  // With 1000 buckets, 65536 / 1000 = 65, so a capacity of 100 drops to 65 and the store takes
  // 65000 entries.
  if (cap > 65536 / buckets) cap = 65536 / buckets;
  BucketCounts.Allocate(buckets);
  // A capacity of 0 still reserves one entry.
  BucketStore.Allocate(buckets * cap > 0 ? buckets * cap : 1);
  HighestBucket = highestBucket;
  BucketCapacity = uint16_t(cap);
  BucketSortEnabled = true;
}

void ReleaseBucketSort() {
  BucketSortEnabled = false;
  BucketCounts.Release();
  BucketStore.Release();
}
