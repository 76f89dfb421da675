// The engine's one scene: settings, the sine table, the scene arrays, the object table.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "display/screen.h"
#include "platform/memory.h"

// Unsigned 16-bit angle, 65536 units per turn.
using BinaryAngle = uint16_t;

// Entry i = sin(i * pi / 1024), as a single; i = 0..2048.
extern float SinTable[2049];
// S(a) = SinTable[a div 32]; K(a) = S(a - 16384), the negated cosine (K(0) = -1).
inline float S(BinaryAngle a) { return SinTable[a >> 5]; }
inline float K(BinaryAngle a) { return SinTable[uint16_t(a - 16384) >> 5]; }

// Settings (scenes set them; no engine operation changes them).
extern int16_t Perspective;
extern int16_t CamX, CamY, CamZ;
extern BinaryAngle MapAngleX, MapAngleY, MapAngleZ;
extern bool UseMapAngles;
extern bool DrawNegFaces;
extern bool DrawPosFaces;
extern int16_t NearDepth;
extern int16_t FarDepth;
extern uint8_t SortMethod;
extern uint8_t RenderMode;
extern bool MemCheck;
extern bool Verbose;

// Bucket sort (method 4).
extern bool BucketSortEnabled;
extern uint16_t HighestBucket;
extern uint16_t BucketCapacity;
// One byte count per bucket (0..HighestBucket) and (HighestBucket + 1) x BucketCapacity face
// numbers; both exist only after SetupBucketSort.
extern platform::HeapArray<uint8_t> BucketCounts;
extern platform::HeapArray<uint16_t> BucketStore;
// Sizes and enables method 4. The capacity is limited to 255 (the counts are bytes) and so that
// the store fits 65536 entries; faces that find no room are drawn after the sorted ones.
void SetupBucketSort(uint16_t highestBucket, uint16_t capacity);
// Disables method 4 and returns its two tables.
void ReleaseBucketSort();

// Rendering extras (RenderMode 1 and 2, the face shift).
extern bool FaceShiftEnabled;
extern uint16_t FaceShiftScale;
extern Seg AltTargetSeg, AltMapSeg1, AltMapSeg2;

// Bookkeeping.
extern bool EngineInstalled;
extern uint16_t MaxFaces, MaxPoints;
extern uint16_t ObjectCount, SceneFaceCount, ScenePointCount;

// Scene arrays (reserved MaxFaces + 8, MaxPoints + 14, MaxPoints + 24 entries; storage always
// covers every 16-bit index).
extern platform::HeapArray<uint16_t> FaceOrder;
extern platform::HeapArray<int16_t> FaceDepth;
extern platform::HeapArray<uint16_t> SceneV1, SceneV2, SceneV3;
extern platform::HeapArray<int16_t> ScreenX, ScreenY, PointDepth;
extern platform::HeapArray<uint8_t> MapU, MapV;

struct ObjectSlot {
  uint16_t FaceEnd;
  Seg MapSeg;
  Seg TargetSeg;
  uint8_t FaceMode;  // 1 lines, 3 mapped, 4 mapped with the map fixed to the object
  uint8_t Colour;
};
inline constexpr int ObjectSlots = 100;
// Slots 1..100 (entry 0 unused).
extern ObjectSlot ObjectTable[ObjectSlots + 1];

// A 65536-byte map block, 256 rows of 256 bytes.
struct BigBuffer {
  platform::Seg Block = 0;
  platform::Seg Seg = 0;
  bool Allocated = false;
};

// Runs once at program start: sine table, defaults, text mode, banner.
void EngineStartup();
void EngineInit(uint16_t maxFaces, uint16_t maxPoints);
void EngineDone();
void ClearScene();
void AllocBigBuffer(BigBuffer& buffer);
void FreeBigBuffer(BigBuffer& buffer);

// The fatal-error convention: text mode (unless told not to), one line each, exit code 1.
[[noreturn]] void EngineFatal(std::initializer_list<std::string> lines, bool switchToText = true);
