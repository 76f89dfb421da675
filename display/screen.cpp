// Mode control, the shared buffers and the whole-buffer operations.
#include "display/screen.h"

#include <cstring>

#include "platform/vga.h"

Seg PicSeg = 0;
Seg NoiseSeg = 0;
Seg WorkSeg = 0;

namespace {

constexpr uint32_t ImageBytes = 64000;
constexpr uint32_t PicBytes = 64000;
constexpr uint32_t NoiseBytes = 65535;  // the largest request: a 65536-byte block
constexpr uint32_t WorkBytes = 64000;

}  // namespace

void DisplayStartup() {
  // Console text already goes through the BIOS teletype, which draws in mode 13h too.
}

void SetGraphMode() { platform::vga::SetMode(platform::vga::GraphMode); }
void SetTextMode() { platform::vga::SetMode(platform::vga::TextMode); }

void ClearBuffer(Seg buf, uint8_t colour) { std::memset(platform::SegPtr(buf), colour, ImageBytes); }

void CopyBuffer(Seg src, Seg dst) {
  std::memmove(platform::SegPtr(dst), platform::SegPtr(src), ImageBytes);
}

void BlurBufferReference(Seg buf) {
  // Offset 63680 reads its lower neighbour at 64000, the byte just past the image; every block
  // has it (0 until something writes there).
  uint8_t* b = platform::SegPtr(buf);
  for (uint32_t p = 63680; p >= 321; --p) {
    const uint16_t sum = uint16_t(b[p - 1] + b[p + 1] + b[p + 320] + b[p - 320] + b[p + 2] +
                                  b[p + 319] + b[p - 319] + b[p - 2]);
    b[p] = uint8_t(sum / 8);
  }
}

void BlurBuffer(Seg buf) {
  // The same pass in runs of at most 256 offsets, top down. Within a run only the neighbours at
  // p + 1 and p + 2 are ones just written; the other six (old below and left, final from the
  // run above) are summed for the whole run first, then the short chain walks down the run.
  uint8_t* b = platform::SegPtr(buf);
  uint16_t part[256];
  for (uint32_t hi = 63680; hi >= 321;) {
    const uint32_t lo = hi >= 321 + 255 ? hi - 255 : 321;
    const uint8_t* q = b + lo;
    const int n = int(hi - lo + 1);
    for (int i = 0; i < n; ++i)
      part[i] = uint16_t(q[i - 1] + q[i - 2] + q[i - 320] + q[i - 319] + q[i + 320] + q[i + 319]);
    uint32_t near1 = b[hi + 1], near2 = b[hi + 2];  // the values at p + 1 and p + 2
    // Two offsets a step, the lower one straight from the two values above the pair:
    // floor((a + floor(s / 8)) / 8) = floor((8a + s) / 64) for whole a, s >= 0, so
    // (p0 + (p1 + n2 + n1) / 8 + n1) / 8 = (8 p0 + p1 + 9 n1 + n2) / 64 (at most 16320 / 64).
    // The terms without the latest value (near1) are summed first, held apart from it, so
    // each step waits on near1 for one addition and a shift only.
    int i = n;
    for (; i >= 2; i -= 2) {
      const uint32_t p1 = part[i - 1], p0 = part[i - 2];
      uint32_t upper = p1 + near2, lower = 8 * p0 + p1 + near2;
#if defined(__GNUC__)
      __asm__("" : "+r"(upper), "+r"(lower));  // keep the sums in this order
#endif
      upper = (upper + near1) >> 3;  // at most 2040 / 8
      lower = (lower + 9 * near1) >> 6;
      b[lo + i - 1] = uint8_t(upper);
      b[lo + i - 2] = uint8_t(lower);
      near2 = upper;
      near1 = lower;
    }
    if (i == 1) b[lo] = uint8_t((part[0] + near2 + near1) >> 3);
    hi = lo - 1;
  }
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  platform::vga::WriteEntry(index, red, green, blue);  // the index port, then three data writes
}

void AllocPicSeg() { PicSeg = platform::GetMem(PicBytes); }
void AllocNoiseSeg() { NoiseSeg = platform::GetMem(NoiseBytes); }
void AllocWorkSeg() { WorkSeg = platform::GetMem(WorkBytes); }
void FreePicSeg() { platform::FreeMem(PicSeg, PicBytes); }
void FreeNoiseSeg() { platform::FreeMem(NoiseSeg, NoiseBytes); }
void FreeWorkSeg() { platform::FreeMem(WorkSeg, WorkBytes); }

void AllocSharedBuffers() {
  AllocPicSeg();
  AllocNoiseSeg();
  AllocWorkSeg();
}

void FreeSharedBuffers() {
  FreePicSeg();
  FreeNoiseSeg();
  FreeWorkSeg();
}
