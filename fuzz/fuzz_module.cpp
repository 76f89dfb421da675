// Music modules through the kit layer: the input is the module file. With a driver loaded
// (headless, fixed-step clock) it is loaded and started, the position is read over a few frames
// of rendering, then the music is stopped and released.
#include "harness.h"

#include "sound/mse_format.h"

FUZZ_ENTRY(const uint8_t* data, size_t size) {
  fuzz::FreshMachine();
  const auto card = mse::Encode(mse::Cards[size % 2 ? 3 : 0]);  // 8-bit stereo or 16-bit stereo
  fuzz::WriteFile("GUS.MSE", card.data(), card.size());
  fuzz::WriteFile("fuzz.gdm", data, size);
  fuzz::Run([] {
    uint16_t base = 0xFFFF;
    uint8_t irq = 0xFF, dma = 0xFF;
    if (LoadDriver("GUS.MSE", 0, 22, 4096, base, irq, dma) != 0) __builtin_trap();
    LoadMusic("FUZZ.GDM");
    if (ChannelCount > 32) __builtin_trap();
    for (int i = 0; i < 8; ++i) {
      const uint8_t order = CurrentOrder(255);
      const uint8_t row = CurrentRow();
      if (row > 63) __builtin_trap();
      (void)order;
      platform::timer::Step();
      host::music::Pump();
    }
    StopMusic();
    SoundDone();
  });
  return 0;
}
