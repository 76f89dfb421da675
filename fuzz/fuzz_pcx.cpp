// PCX pictures: the input is a .pcx file, loaded into a map buffer (compared with the picture
// decoded in one piece), into the screen and into a small buffer; video memory past the screen
// and the small buffer's block past its size must stay untouched.
#include "harness.h"

#include "display/pcx.h"

namespace {

// The picture decoded in one piece, as the file says: pixel data from byte 128 up to the marker,
// a byte below C0h one pixel, C0h + n a run of n copies of the next byte (a header as the last
// data byte is dropped); at most `limit` bytes kept.
std::vector<uint8_t> Reference(const uint8_t* data, size_t size, size_t limit) {
  std::vector<uint8_t> out;
  const size_t end = size - 769;
  for (size_t i = 128; i < end && out.size() < limit;) {
    const uint8_t c = data[i++];
    if (c < 0xC0) {
      out.push_back(c);
    } else if (i < end) {
      out.insert(out.end(), std::min<size_t>(c - 0xC0, limit - out.size()), data[i++]);
    }
  }
  return out;
}

}  // namespace

FUZZ_ENTRY(const uint8_t* data, size_t size) {
  fuzz::FreshMachine();
  fuzz::WriteFile("fuzz.pcx", data, size);
  fuzz::Run([&] {
    const platform::Seg map = platform::GetMem(65535);
    LoadPCX("FUZZ.PCX", map, 1);
    if (size >= 897) {  // shorter files are refused before anything is decoded
      // The 10000-byte chunks decode to the same bytes as the file in one piece.
      const std::vector<uint8_t> want = Reference(data, size, 65536);
      const uint8_t* got = platform::SegPtr(map);
      for (size_t i = 0; i < 65536; ++i)
        if (got[i] != (i < want.size() ? want[i] : 0)) __builtin_trap();
    }
    platform::vga::SetMode(platform::vga::GraphMode);
    LoadPCX("fuzz.pcx", platform::ScreenSeg, 0);
    // The screen is 64000 bytes: video memory past it stays as the mode set left it (0).
    for (uint32_t i = 64000; i < 65536; ++i)
      if (platform::vga::Memory()[i] != 0) __builtin_trap();
    ShowPicturePalette();
    // A buffer of 1000 bytes: what decodes past it is dropped, the rest of its block stays 0.
    const platform::Seg small = platform::GetMem(1000);
    LoadPCX("fuzz.pcx", small, 0);
    const uint8_t* p = platform::SegPtr(small);
    for (uint32_t i = platform::SegSize(small); i < 65536; ++i)
      if (p[i] != 0) __builtin_trap();
    platform::FreeMem(small, 1000);
    platform::FreeMem(map, 65535);
  });
  return 0;
}
