// The music and sound kit: driver, module, output and the playing position.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/files.h"

// 0 = device ready; 1..4, 6..12 the failures the set-up reports.
int LoadDriver(std::string_view driverFile, uint32_t fileOffset, uint16_t mixRate,
               uint16_t bufferSize, uint16_t& baseIO, uint8_t& irq, uint8_t& dma);
bool EmsPresent();
// 0 = loaded; 1..6 the failures the music loading reports. Fills the 157-byte header record.
int LoadModule(platform::files::DosFile& file, uint32_t fileOffset, uint16_t& emsFlag,
               std::array<uint8_t, 157>& header);
uint16_t StartOutput(uint16_t channels, uint16_t unused);
void StartPlayback();
// The order position now playing, 0..255 (255 once the song has ended).
uint8_t CurrentOrder(uint8_t report);
// The row now playing, 0..63.
uint8_t CurrentRow();
void StopPlayback();
void StopOutput();
void FreeModule();
// Shuts the device down and releases the driver; without a driver it does nothing.
void FreeDriver();

// Whether a driver is loaded (from a successful LoadDriver to FreeDriver).
bool DriverLoaded();
// The output format of the loaded driver's card, after the mixer setting.
struct DriverFormat {
  uint32_t rate;
  uint8_t bits;
  uint8_t channels;
};
DriverFormat LoadedFormat();
// For tests: the next LoadDriver calls answer `code` without touching the file or the device
// (a success code marks the driver loaded); a negative code ends the forcing.
void ForceDriverResult(int code);
