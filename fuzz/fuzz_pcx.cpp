// PCX pictures: the input is a .pcx file, loaded into a map buffer, into the screen and into a
// small buffer; video memory past the screen and the small buffer's block past its size must stay
// untouched.
#include "harness.h"

#include "display/pcx.h"

FUZZ_ENTRY(const uint8_t* data, size_t size) {
  fuzz::FreshMachine();
  fuzz::WriteFile("fuzz.pcx", data, size);
  fuzz::Run([] {
    const platform::Seg map = platform::GetMem(65535);
    LoadPCX("FUZZ.PCX", map, 1);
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
