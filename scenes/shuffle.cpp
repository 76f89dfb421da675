// The pixel-shuffled copy: a fixed displacement pattern, four pixels across by four rows down,
// read through one row table and one column table, so no pixel needs a multiplication.
#include "scenes/shuffle.h"

#include <cmath>

#include "real/numeric.h"
#include "scenes/scene_state.h"

uint16_t SineOffsets[257];
uint16_t CosineOffsets[257];
uint16_t ColumnSource[321];
uint16_t RowSource[201];

namespace {

int64_t RoundEven(real::Extended v) { return real::Round(v); }  // nearest, ties to even

}  // namespace

void MakeShuffleOffsets() {
  for (int i = 0; i <= 256; ++i) {
    const real::Extended a = i / real::Extended(2) * real::Pi;  // quarter turns: period 4
    const real::Extended sn = real::Sin(a), cs = real::Cos(a);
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

