// Mode control, the shared buffers and the whole-buffer operations.
#include "display/screen.h"

#include <cstring>

#include "platform/ports.h"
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
    for (int i = n; i-- > 0;) {
      const uint32_t v = (part[i] + near2 + near1) >> 3;  // at most 2040 / 8
      b[lo + i] = uint8_t(v);
      near2 = near1;
      near1 = v;
    }
    hi = lo - 1;
  }
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  platform::OutPort(0x3C8, index);
  platform::OutPort(0x3C9, red);
  platform::OutPort(0x3C9, green);
  platform::OutPort(0x3C9, blue);
}

void AllocPicSeg() { PicSeg = platform::GetMem(PicBytes); }
void AllocNoiseSeg() { NoiseSeg = platform::GetMem(NoiseBytes); }
void AllocWorkSeg() { WorkSeg = platform::GetMem(WorkBytes); }
void FreePicSeg() { platform::FreeMem(PicSeg, PicBytes); }
void FreeNoiseSeg() { platform::FreeMem(NoiseSeg, NoiseBytes); }
void FreeWorkSeg() { platform::FreeMem(WorkSeg, WorkBytes); }
