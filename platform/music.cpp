// The music backend.
#include "platform/music.h"

namespace platform::music {

int OpenOutput(const Format&, uint32_t) { return 0; }
void CloseOutput() {}
int Load(const uint8_t*, size_t, std::array<uint8_t, 157>&) { return 1; }
void Unload() {}
void Play() {}
void Stop() {}
uint8_t Order() { return 0; }
uint8_t Row() { return 0; }
void Pump() {}

}  // namespace platform::music
