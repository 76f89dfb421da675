// The sound-card dialogue and the driver load.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

extern std::string DriverFile;
extern uint16_t BaseIO;
extern uint8_t IrqLevel;
extern uint8_t DmaChannel;
extern uint16_t EmsFlag;

void SoundSetup();
[[noreturn]] void SoundError(std::string_view message);

// The first parameter that is not a port option (empty when there is none).
void SetFirstParameter(std::string first);
