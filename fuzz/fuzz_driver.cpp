// Driver files: part 1 of the input is a .MSE file, part 2 (optional) the load's arguments
// (file offset, mixer rate in kHz, buffer frames). Loaded, then released.
#include "harness.h"

FUZZ_ENTRY(const uint8_t* data, size_t size) {
  fuzz::FreshMachine();
  const auto parts = fuzz::Split(data, size);
  fuzz::WriteFile("FUZZ.MSE", parts[0]);
  fuzz::Options o{parts.size() > 1 ? parts[1] : std::string_view()};
  const uint32_t offset = o.Long();
  const uint16_t mixRate = parts.size() > 1 ? o.Word() : 45;
  const uint16_t buffer = parts.size() > 1 ? o.Word() : 4096;
  fuzz::Run([&] {
    uint16_t base = 0xFFFF;
    uint8_t irq = 0xFF, dma = 0xFF;
    const int code = LoadDriver("fuzz.mse", offset, mixRate, buffer, base, irq, dma);
    if (code == 0) {
      const DriverFormat f = LoadedFormat();
      if (!DriverLoaded() || f.rate == 0 || f.rate > 192000 || (f.bits != 8 && f.bits != 16) ||
          (f.channels != 1 && f.channels != 2))
        __builtin_trap();
    } else if (DriverLoaded()) {
      __builtin_trap();  // a failed load leaves no driver behind
    }
    FreeDriver();
  });
  return 0;
}
