// The pixel-shuffled copy: a fixed displacement pattern, four pixels across by four rows down,
// read through one row table and one column table, so no pixel needs a multiplication.
#include "scenes/shuffle.h"

#include <cmath>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/cpu.h"
#include "engine/numeric.h"
#include "platform/memory.h"
#include "scenes/shared.h"
#include "workers/workers.h"

uint16_t SineOffsets[257];
uint16_t CosineOffsets[257];
uint16_t ColumnSource[321];
uint16_t RowSource[201];

namespace {

int64_t RoundEven(engine::Extended v) { return engine::Round(v); }  // nearest, ties to even

}  // namespace

void MakeShuffleOffsets() {
  for (int i = 0; i <= 256; ++i) {
    const engine::Extended a = i / engine::Extended(2) * engine::Pi;  // quarter turns: period 4
    const engine::Extended sn = engine::Sin(a), cs = engine::Cos(a);
    // Row 128 of a 320-wide image, one row and two pixels either way; sums wrap at 16 bits.
    SineOffsets[i] = uint16_t(RowOffsets[RoundEven(sn * 1 + 128) % 256] + RoundEven(sn * 2));
    // The column term keeps its sign (-2 mod 256 = -2), so -1 gives 40640 - 2, not + 254.
    CosineOffsets[i] =
        uint16_t(RowOffsets[(RoundEven(cs * 1) + 128) % 256] + RoundEven(cs * 2) % 256);
  }
}

void MakeShuffleSources() {
  for (int i = 0; i <= 320; ++i) ColumnSource[i] = uint16_t(CosineOffsets[i % 256] + i + 48190);
  for (int j = 0; j <= 200; ++j) RowSource[j] = uint16_t(RowOffsets[j] + SineOffsets[j]);
}

void ShuffledCopyPassReference(const uint8_t* in, uint8_t* out) {
  // Source offsets wrap at 16 bits. In the top four rows they land at 64000 and above, past the
  // 64000-byte image: those pixels show colour 0, whatever an earlier scene left in the block's
  // tail.
  const auto pixel = [in](uint16_t offset) -> uint8_t { return offset < 64000 ? in[offset] : 0; };
  // Last offset first, four pixels gathered before each 32-bit store, one row at a time.
  for (int y = 199; y >= 0; --y) {
    const uint16_t row = RowSource[y + 1];
    uint8_t* line = out + y * 320;
    for (int x = 316; x >= 0; x -= 4) {
      const uint8_t p0 = pixel(uint16_t(row + ColumnSource[x + 1]));
      const uint8_t p1 = pixel(uint16_t(row + ColumnSource[x + 2]));
      const uint8_t p2 = pixel(uint16_t(row + ColumnSource[x + 3]));
      const uint8_t p3 = pixel(uint16_t(row + ColumnSource[x + 4]));
      line[x] = p0;
      line[x + 1] = p1;
      line[x + 2] = p2;
      line[x + 3] = p3;
    }
  }
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define SCENES_HAVE_AVX2_SHUFFLE 1
// Whether the column table repeats every four columns, four bytes on: then a row reads four
// runs of the source, one for each column mod 4, each at its own start.
bool ColumnsRepeatByFour() {
  for (int i = 1; i + 4 <= 320; ++i)
    if (uint16_t(ColumnSource[i] + 4) != ColumnSource[i + 4]) return false;
  return true;
}

// Rows y0 .. y1 - 1, 32 pixels a step: the four runs loaded whole and blended by column mod 4.
// A step whose source bytes are not all inside the image (the top rows, a wrap at 16 bits) goes
// pixel by pixel.
__attribute__((target("avx2"))) void ShuffleRowsAvx2(const uint8_t* in, uint8_t* out, int y0,
                                                     int y1) {
  const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2,
                                        3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
  const __m256i pick1 = _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(1));
  const __m256i pick2 = _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(2));
  const __m256i pick3 = _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(3));
  for (int y = y0; y < y1; ++y) {
    const uint16_t row = RowSource[y + 1];
    int32_t start[4];  // the source offset of column x is start[x mod 4] + x (16 bits)
    for (int k = 0; k < 4; ++k) start[k] = int32_t(uint16_t(row + ColumnSource[k + 1])) - k;
    uint8_t* line = out + y * 320;
    for (int x = 0; x < 320; x += 32) {
      bool inside = true;
      for (int k = 0; k < 4; ++k) inside &= start[k] + x >= 0 && start[k] + x + 31 < 64000;
      if (!inside) {
        for (int i = x; i < x + 32; ++i) {
          const uint16_t o = uint16_t(start[i & 3] + i);
          line[i] = o < 64000 ? in[o] : 0;
        }
        continue;
      }
      __m256i run[4];
      for (int k = 0; k < 4; ++k)
        run[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + start[k] + x));
      __m256i v = _mm256_blendv_epi8(run[0], run[1], pick1);
      v = _mm256_blendv_epi8(v, run[2], pick2);
      v = _mm256_blendv_epi8(v, run[3], pick3);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), v);
    }
  }
}
#endif

}  // namespace

void ShuffledCopyPass(const uint8_t* in, uint8_t* out) {
#ifdef SCENES_HAVE_AVX2_SHUFFLE
  // A source that overlaps the screen: only the plain order gives the same bytes.
  const bool apart = platform::Apart(in, 64000, out, 64000);
  if (apart && engine::HaveAvx2() && ColumnsRepeatByFour()) {
    // Each row is written once from the untouched source: the rows are shared out.
    const int parts = platform::workers::Parts();
    auto rows = [&](int part) {
      const auto s = platform::workers::Share(200, part, parts);
      ShuffleRowsAvx2(in, out, int(s.from), int(s.to));
    };
    platform::workers::Run(parts, rows);
    return;
  }
#endif
  ShuffledCopyPassReference(in, out);
}

void ShuffledCopy(Seg src) { ShuffledCopyPass(platform::SegPtr(src), platform::SegPtr(ScreenSeg)); }
