// The I/O ports the demo touches: the VGA DAC (3C7h, 3C8h, 3C9h) and the PIT (40h, 43h).
#pragma once
#include <cstdint>

#include "platform/snapshot.h"

namespace platform {

void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);
// Where the PIT's two-byte divisor write stands (a saved state).
void SavePorts(snapshot::Writer& out);
void RestorePorts(snapshot::Reader& in);

}  // namespace platform
