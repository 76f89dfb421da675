// The PCX loader: 10000-byte chunks, run-length data decoded straight into the target.
#include "display/pcx.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/runtime.h"

Palette PicturePalette{};

namespace {

constexpr uint32_t ChunkBytes = 10000;
constexpr uint32_t HeaderBytes = 128;
constexpr uint32_t TrailerBytes = 769;  // marker + palette

// Loader state, carried from one chunk to the next.
struct Decoder {
  uint8_t* target;
  uint32_t limit;       // bytes the target holds; what decodes past it is dropped
  uint16_t out = 0;     // output offset
  uint8_t pending = 0;  // run length whose value byte is in the next chunk
  bool split = false;   // a run header ended the last chunk (its length may be 0)
  bool full = false;    // the output offset has passed the end of the target

  void Put(uint8_t value, uint32_t count) {
    if (full) return;
    const uint32_t room = limit - out;
    const uint32_t n = std::min(count, room);
    std::memset(target + out, value, n);
    if (count >= room) full = true;
    out = uint16_t(out + n);
  }

  void Chunk(const uint8_t* c, uint32_t n) {
    uint32_t i = 0;
    if (split && n > 0) {  // a run of length 0 still takes its value byte
      Put(c[i++], pending);
      pending = 0;
      split = false;
    }
    while (i < n) {
      const uint8_t b = c[i++];
      if (b < 0xC0) {
        Put(b, 1);
      } else if (i == n) {
        pending = uint8_t(b - 0xC0);  // the value arrives with the next chunk
        split = true;
      } else {
        Put(c[i++], uint32_t(b - 0xC0));
      }
    }
  }
};

}  // namespace

void LoadPCX(std::string_view name, Seg target, uint8_t blackFirst) {
  // A picture that is missing or does not open is skipped, as the original does; the port says so.
  if (!platform::files::Exists(name)) {
    platform::files::SaySkipped(name);
    return;
  }
  if (blackFirst == 1)
    for (int i = 0; i < 256; ++i) SetDacEntry(uint8_t(i), 0, 0, 0);

  platform::files::DosFile f;
  if (!f.Open(name)) {
    platform::files::SaySkipped(name);
    return;
  }
  const uint32_t size = f.Size();
  // Too short for header, marker and palette: refused as a read error.
  if (size < HeaderBytes + TrailerBytes) platform::RunError(100);
  const uint32_t palettePos = size - TrailerBytes;

  const Seg chunkSeg = platform::GetMem(ChunkBytes);
  uint8_t* chunk = platform::SegPtr(chunkSeg);
  uint8_t header[HeaderBytes];
  f.ReadExact(header, HeaderBytes);
  uint32_t pos = HeaderBytes;

  const uint32_t limit = std::min<uint32_t>(platform::SegSize(target) ? platform::SegSize(target) : 64000, 65536);
  Decoder d{platform::SegPtr(target), limit};
  for (;;) {
    uint32_t n = f.Read(chunk, ChunkBytes);
    pos += n;
    if (pos > palettePos) n -= pos - palettePos;  // stop just before the marker byte
    d.Chunk(chunk, n);
    if (f.Eof() || pos >= palettePos) break;
  }

  f.Seek(palettePos);
  uint8_t marker;
  f.ReadExact(&marker, 1);
  uint8_t raw[768];
  f.ReadExact(raw, 768);
  f.Close();
  for (int i = 0; i < 768; ++i) PicturePalette[i] = uint8_t(raw[i] >> 2);  // 8-bit to 6-bit
  platform::FreeMem(chunkSeg, ChunkBytes);
}

void ShowPicturePalette() {
  for (int i = 0; i < 256; ++i)
    SetDacEntry(uint8_t(i), PicturePalette[i * 3], PicturePalette[i * 3 + 1], PicturePalette[i * 3 + 2]);
}
