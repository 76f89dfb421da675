// The height field files: part 1 of the input is "cpix.hei", part 2 (optional) "cpix.yo". The
// scene runs one frame (a key is pending).
#include "harness.h"

#include "scenes/scenes.h"

FUZZ_ENTRY(const uint8_t* data, size_t size) {
  fuzz::FreshMachine();
  const auto parts = fuzz::Split(data, size);
  fuzz::WriteFile("cpix.hei", parts[0]);
  if (parts.size() > 1) fuzz::WriteFile("CPIX.YO", parts[1]);
  fuzz::Run([] {
    fuzz::StartEngine();
    platform::keyboard::PushKey(' ');
    HeightFieldScene(33);
  });
  return 0;
}
