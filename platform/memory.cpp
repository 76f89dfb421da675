// The heap: a budget counted in 8-byte units, and a 64 KiB block behind every handle.
#include "platform/memory.h"

#include <array>
#include <map>

#include "platform/runtime.h"
#include "platform/vga.h"

namespace platform {
namespace {

using Block = std::array<uint8_t, 65536>;

struct Heap {
  uint32_t budget = DefaultHeapBytes;
  uint32_t used = 0;
  std::map<Seg, std::unique_ptr<Block>> blocks;
  std::map<Seg, uint32_t> sizes;
  Seg next = 0x1000;
  // One block shared by all handles that name none: what is written through one such handle is
  // read back through another, and ResetHeap leaves it as it is.
  Block scratch{};
};

Heap& TheHeap() {
  static Heap heap;
  return heap;
}

Seg NextFreeHandle(Heap& h) {
  for (;;) {
    Seg s = h.next++;
    // Handles run from 0x1000 to 0x8FFF, so a freed one comes up again only after the counter has
    // wrapped.
    if (h.next == 0x9000) h.next = 0x1000;  // handles stay below the video segment
    if (!h.blocks.count(s)) return s;
  }
}

}  // namespace

namespace detail {

// Raw pointers into the blocks the heap owns; GetMem, FreeMem and ResetHeap change both together,
// or SegPtr would follow a dangling pointer.
std::array<uint8_t*, 65536> BlockData{};

uint8_t* UnheldSegPtr(Seg seg) {
  return seg == ScreenSeg ? vga::Memory() : TheHeap().scratch.data();
}

}  // namespace detail

using detail::BlockData;

void SetHeapBudget(uint32_t bytes) { TheHeap().budget = bytes; }

void ResetHeap() {
  Heap& h = TheHeap();
  h.used = 0;
  h.blocks.clear();
  h.sizes.clear();
  BlockData.fill(nullptr);
  h.next = 0x1000;
}

uint32_t MemAvail() {
  const Heap& h = TheHeap();
  // The budget may be set below what is held; the test keeps the unsigned difference from
  // wrapping.
  return h.used >= h.budget ? 0 : h.budget - h.used;
}

void TakeHeap(uint32_t bytes) {
  Heap& h = TheHeap();
  // Summed in 64 bits: 0xFFFFFFFF would wrap to 0 in 32 and pass as a free request.
  const uint64_t rounded = (uint64_t(bytes) + 7u) & ~uint64_t(7);
  if (rounded > MemAvail()) RunError(203);
  h.used += uint32_t(rounded);
}

void ReturnHeap(uint32_t bytes) {
  Heap& h = TheHeap();
  const uint32_t rounded = HeapRound(bytes);
  h.used = rounded > h.used ? 0 : h.used - rounded;
}

Seg GetMem(uint32_t bytes) {
  Heap& h = TheHeap();
  TakeHeap(bytes);
  const Seg s = NextFreeHandle(h);
  auto& block = h.blocks[s] = std::make_unique<Block>();  // zero-filled
  BlockData[s] = block->data();
  h.sizes[s] = HeapRound(bytes);
  return s;
}

void FreeMem(Seg seg, uint32_t bytes) {
  Heap& h = TheHeap();
  auto it = h.blocks.find(seg);
  // An unknown or already freed handle credits nothing to the budget.
  if (it == h.blocks.end()) return;
  h.blocks.erase(it);
  h.sizes.erase(seg);
  BlockData[seg] = nullptr;
  // The credit follows the caller's size, not the recorded one.
  ReturnHeap(bytes);
}

void SaveHeap(snapshot::Writer& out) {
  const Heap& h = TheHeap();
  out.Value(h.used);
  out.Value(h.next);
  out.Value(uint32_t(h.blocks.size()));
  for (const auto& [seg, block] : h.blocks) {
    out.Value(seg);
    out.Value(h.sizes.at(seg));
    out.Put(block->data(), block->size());
  }
  out.Put(h.scratch.data(), h.scratch.size());  // what writes through a handle of no block left
}

void RestoreHeap(snapshot::Reader& in) {
  Heap& h = TheHeap();
  ResetHeap();
  in.Value(h.used);
  in.Value(h.next);
  for (auto n = in.Value<uint32_t>(); n > 0; --n) {
    const auto seg = in.Value<Seg>();
    auto& block = h.blocks[seg] = std::make_unique<Block>();
    in.Value(h.sizes[seg]);
    in.Get(block->data(), block->size());
    BlockData[seg] = block->data();
  }
  in.Get(h.scratch.data(), h.scratch.size());
}

uint32_t SegSize(Seg seg) {
  if (seg == ScreenSeg) return 64000;
  const Heap& h = TheHeap();
  auto it = h.sizes.find(seg);
  return it == h.sizes.end() ? 0 : it->second;
}

}  // namespace platform
