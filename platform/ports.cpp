// Port I/O: the DAC ports go to the VGA, 43h and 40h to PIT channel 0.
#include "platform/ports.h"

#include "platform/timer.h"
#include "platform/vga.h"

namespace platform {
namespace {

// PIT channel 0 after a 34h command: low byte, then high byte.
bool pitHighNext = false;
uint8_t pitLow = 0;

}  // namespace

void OutPort(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C8: vga::WriteIndex(value); break;
    case 0x3C7: vga::ReadIndex(value); break;
    case 0x3C9: vga::WriteData(value); break;
    case 0x43:
      if ((value & 0xC0) == 0) pitHighNext = false;  // channel 0 command: low byte first
      break;
    case 0x40:
      if (!pitHighNext) {
        pitLow = value;
        pitHighNext = true;
      } else {
        pitHighNext = false;
        const uint32_t divisor = uint32_t(pitLow) | (uint32_t(value) << 8);
        timer::SetDivisor(divisor == 0 ? 65536u : divisor);  // 0 counts as 65536
      }
      break;
    default: break;
  }
}

uint8_t InPort(uint16_t port) { return port == 0x3C9 ? vga::ReadData() : 0xFF; }

void SavePorts(snapshot::Writer& out) {
  out.Value(pitHighNext);
  out.Value(pitLow);
}

void RestorePorts(snapshot::Reader& in) {
  in.Value(pitHighNext);
  in.Value(pitLow);
}

}  // namespace platform
