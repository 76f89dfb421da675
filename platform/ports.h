// The I/O ports the demo touches: the VGA DAC (3C7h, 3C8h, 3C9h) and the PIT (40h, 43h).
#pragma once
#include <cstdint>

namespace platform {

void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);

}  // namespace platform
