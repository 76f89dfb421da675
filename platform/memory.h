// The conventional-memory heap: 16-bit segment handles, each backed by a whole 64 KiB block.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/snapshot.h"

namespace platform {

// A buffer is named by a 16-bit handle, as on the original machine.
using Seg = uint16_t;

// VGA memory of mode 13h.
inline constexpr Seg ScreenSeg = 0xA000;

// The default heap budget: the whole timeline with room to spare.
inline constexpr uint32_t DefaultHeapBytes = 600000;

// Sets the heap budget (bytes). Only before the first allocation, or in tests after ResetHeap().
void SetHeapBudget(uint32_t bytes);

// Forgets every allocation (tests and the start of a program run).
void ResetHeap();

// Requests are counted in 8-byte units: 65535 gives 65536.
constexpr uint32_t HeapRound(uint32_t bytes) { return (bytes + 7u) & ~7u; }

// Total free heap bytes (budget minus what is held).
uint32_t MemAvail();

// Takes `bytes` (1..65535) from the heap and returns the handle of a fresh 64 KiB block.
// The whole block is addressable; bytes start at 0. Past the budget: run-time error 203.
Seg GetMem(uint32_t bytes);

// Returns a block taken with GetMem, with the same size.
void FreeMem(Seg seg, uint32_t bytes);

// Every block with its handle, size and bytes, what is held of the budget and the next handle
// (a saved state); the budget itself stays as set.
void SaveHeap(snapshot::Writer& out);
void RestoreHeap(snapshot::Reader& in);

namespace detail {
// The block behind each handle, null for none (constant-initialized: SegPtr needs no guard).
extern std::array<uint8_t*, 65536> BlockData;
// VGA memory for ScreenSeg, the scratch block for a handle that names no block.
uint8_t* UnheldSegPtr(Seg seg);
}  // namespace detail

// The 65536 bytes behind a handle (ScreenSeg gives VGA memory). A handle that names no block
// gives a scratch block, so a caller error can never reach outside memory.
inline uint8_t* SegPtr(Seg seg) {
  uint8_t* block = detail::BlockData[seg];
  return block ? block : detail::UnheldSegPtr(seg);
}

// The bytes the owner of a handle asked for, rounded (64000 for ScreenSeg, 0 for no block).
uint32_t SegSize(Seg seg);

// Accounting only, for the engine's typed arrays: takes or returns `bytes` of the budget
// (rounded to 8), run-time error 203 when it does not fit.
void TakeHeap(uint32_t bytes);
void ReturnHeap(uint32_t bytes);

// A typed array on the heap: `count` entries are counted against the budget (rounded to 8), but
// the storage always holds at least 65536 entries, so every 16-bit index stays inside it.
template <typename T>
class HeapArray {
 public:
  HeapArray() = default;
  explicit HeapArray(uint32_t count) { Allocate(count); }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  HeapArray(HeapArray&& o) noexcept { *this = std::move(o); }
  HeapArray& operator=(HeapArray&& o) noexcept {
    if (this != &o) {
      Release();
      data_ = std::move(o.data_);
      bytes_ = o.bytes_;
      o.bytes_ = 0;
    }
    return *this;
  }
  ~HeapArray() { Release(); }

  void Allocate(uint32_t count) {
    Release();
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    TakeHeap(bytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(bytes));
    bytes_ = uint32_t(bytes);
    const size_t entries = count > 65536u ? count : 65536u;
    data_ = std::make_unique<T[]>(entries);  // value-initialised: 0
  }
  void Release() {
    if (data_) {
      ReturnHeap(bytes_);
      data_.reset();
      bytes_ = 0;
    }
  }
  bool Allocated() const { return data_ != nullptr; }
  // Entries counted against the budget, and those the storage holds.
  uint32_t Count() const { return bytes_ / uint32_t(sizeof(T)); }
  uint32_t Entries() const { return data_ ? (Count() > 65536u ? Count() : 65536u) : 0; }
  T& operator[](uint16_t i) { return data_[i]; }
  const T& operator[](uint16_t i) const { return data_[i]; }
  T* data() { return data_.get(); }

 private:
  std::unique_ptr<T[]> data_;
  uint32_t bytes_ = 0;
};

}  // namespace platform
