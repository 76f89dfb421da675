// The light map, the shade ramp, three whole-buffer passes, the row table and the timer rate.
#include "engine/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ports.h"
#include "platform/runtime.h"
#include "real/numeric.h"

void MakeLightMap(BigBuffer& map, uint8_t base, uint8_t noise) {
  uint8_t* m = platform::SegPtr(map.Seg);
  // One quadrant, mirrored into all four; rows and columns 127 and 128 are written twice and
  // the later write (j = 128, or i = 128) stays.
  for (int i = 0; i <= 128; ++i) {
    for (int j = 0; j <= 128; ++j) {
      const int d = (j - 127) * (j - 127) + (i - 127) * (i - 127);
      const int r = int(real::Round(real::Sqrt(real::Extended(d))));
      const int v = r > 128 ? 0 : 128 - r;
      // The random part is 0 when Noise is 0; the generator is then left alone.
      const int rnd = noise == 0 ? 0 : platform::Random(noise);
      int b = uint8_t(v + rnd);
      if (b > 127) b = 127;
      b = uint8_t(b + base);
      if (b == 0) b = 1;
      m[(255 - j) * 256 + i] = uint8_t(b);
      m[j * 256 + 255 - i] = uint8_t(b);
      m[(255 - j) * 256 + 255 - i] = uint8_t(b);
      m[j * 256 + i] = uint8_t(b);
    }
  }
}

void MakeShadePalette(uint8_t first) {
  for (int i = 1; i <= 127; ++i) {
    const int s = int(real::Round(63 * real::Sin(i * real::Pi / 255)));
    // 6-bit DAC values: red leans towards the sine, green and blue follow the index.
    SetDacEntry(uint8_t(first + i), uint8_t((i / 2 + s) / 2), uint8_t(i / 2), uint8_t(i / 2));
  }
  SetDacEntry(first, 0, 0, 0);
}

void AverageBuffersReference(Seg a, Seg b, Seg dest) {
  const uint8_t* pa = platform::SegPtr(a);
  const uint8_t* pb = platform::SegPtr(b);
  uint8_t* pd = platform::SegPtr(dest);
  // Two pixels per 16-bit addition: the low bytes' carry enters the high byte, the high
  // byte's carry is lost, and the halves come out mirrored within the pair (kept as it was).
  // Each pair is read before it is written, so the three buffers may be one.
  for (int o = 63996; o >= 2; o -= 2) {
    const uint16_t wa = uint16_t(pa[o] | pa[o + 1] << 8);
    const uint16_t wb = uint16_t(pb[o] | pb[o + 1] << 8);
    const uint16_t s = uint16_t(wa + wb);
    pd[o] = uint8_t((s >> 8) / 2);
    pd[o + 1] = uint8_t((s & 255) / 2);
  }
}

void SwapPairsCopyReference(Seg source, Seg dest) {
  const uint8_t* s = platform::SegPtr(source);
  uint8_t* d = platform::SegPtr(dest);
  for (int o = 0; o <= 63998; o += 2) {
    const uint8_t lo = s[o], hi = s[o + 1];
    d[o] = hi;
    d[o + 1] = lo;
  }
}

namespace {

// Whether two 64000-byte buffers are one or apart: then a pass that reads each pair before it
// writes it may go in any order.
bool SameOrApart(const uint8_t* x, const uint8_t* y) {
  return x == y || x + 64000 <= y || y + 64000 <= x;
}

constexpr int Block = 64;  // pairs per block: read into locals, worked out, written back

}  // namespace

void AverageBuffers(Seg a, Seg b, Seg dest) {
  const uint8_t* pa = platform::SegPtr(a);
  const uint8_t* pb = platform::SegPtr(b);
  uint8_t* pd = platform::SegPtr(dest);
  if (!SameOrApart(pa, pd) || !SameOrApart(pb, pd)) return AverageBuffersReference(a, b, dest);
  // Pairs 2..63997 as little-endian words: the sum wraps at 16 bits, its high byte halved goes
  // first and its low byte halved second.
  for (int o = 2; o < 63998; o += 2 * Block) {
    const int pairs = std::min(Block, (63998 - o) / 2);
    uint16_t wa[Block], wb[Block], out[Block];
    std::memcpy(wa, pa + o, size_t(pairs) * 2);
    std::memcpy(wb, pb + o, size_t(pairs) * 2);
    for (int i = 0; i < pairs; ++i) {
      const uint16_t s = uint16_t(wa[i] + wb[i]);
      out[i] = uint16_t((s >> 9) | (s & 0xFE) << 7);
    }
    std::memcpy(pd + o, out, size_t(pairs) * 2);
  }
}

// The plain loop is already turned into vector code by the compiler; a blocked version measured
// slower.
void SwapPairsCopy(Seg source, Seg dest) { SwapPairsCopyReference(source, dest); }

void SmoothMap(Seg seg) {
  uint8_t* m = platform::SegPtr(seg);
  // In place, from the top offset down: the neighbours at o + 1 and o + 256 already hold new
  // values. Offsets wrap at 65536; offset 0 is left alone.
  for (uint32_t o = 65535; o >= 1; --o) {
    const uint16_t up = uint16_t(o - 256), down = uint16_t(o + 256);
    const uint16_t left = uint16_t(o - 1), right = uint16_t(o + 1);
    m[o] = uint8_t((m[up] + m[down] + m[left] + m[right]) / 4);
  }
}

void MakeRowTable(uint16_t (&table)[256], int16_t step) {
  for (int i = 0; i < 256; ++i) table[i] = uint16_t(i * step);
}

void SetTimerRate(uint16_t rate) {
  // Channel 0, low byte then high byte, mode 2, binary. The low byte goes out twice, so the
  // divisor is (Rate mod 256) x 257 (a low byte of 0 loads 65536).
  platform::OutPort(0x43, 0x34);
  platform::OutPort(0x40, uint8_t(rate));
  platform::OutPort(0x40, uint8_t(rate));
}
