// A blank font for as long as the machine layer's own is not linked in; the real one wins.
#include <cstdint>

#include "platform/console.h"

namespace platform::console {
__attribute__((weak)) const uint8_t* Glyph(uint8_t) {
  static const uint8_t blank[8] = {};
  return blank;
}
}  // namespace platform::console
