// The sound-card dialogue: the prompt, the one-key menus and the driver load with its messages.
#include "sound/setup.h"

#include <array>
#include <initializer_list>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "sound/kit.h"

// Stays empty until a card is picked; LoadDriver answers an empty name with 11, the disk read
// failure.
std::string DriverFile;
// All bits set, here and in the two bytes below, is the value the menus give for auto-detect.
uint16_t BaseIO = 0xFFFF;
uint8_t IrqLevel = 0xFF;
uint8_t DmaChannel = 0xFF;
uint16_t EmsFlag = 0;

namespace {

std::string firstParameter;

// Ends the current line, writes the menu's lines and reads one key (an extended key reads as 0
// and leaves its second code for the next menu).
uint8_t Menu(std::initializer_list<std::string_view> lines) {
  platform::console::WriteLn();
  for (std::string_view line : lines) platform::console::WriteLn(line);
  return platform::keyboard::ReadKey();
}

// Keys '1'.. pick the entries of `values`; any other key gives `other`.
template <class T, size_t N>
T Pick(uint8_t key, const std::array<T, N>& values, T other) {
  // The bound follows the array's length: with the four DMA entries '4' gives values[3], while '5'
  // falls through to `other`.
  if (key >= '1' && key < '1' + N) return values[key - '1'];
  return other;
}

void CardMenu() {
  static constexpr std::array<std::string_view, 6> files = {
      "GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE", "PAS.MSE"};
  const uint8_t key = Menu({" Select Sound Card: ", "   1. Gravis Ultrasound",
                            "   2. Sound Bl\x91ster 1.0", "   3. Sound Bl\x91ster 2.0",
                            "   4. Sound Bl\x91ster Pro", "   5. Sound Bl\x91ster 16",
                            "   6. Pro Audio Spectrum"});
  // The file order must match the menu lines, since the key indexes it directly: '4' takes
  // files[3], SBPRO.MSE.
  if (key >= '1' && key <= '6') DriverFile = std::string(files[key - '1']);  // else not set
}

uint16_t BasePortMenu() {
  const uint8_t key = Menu({" Select Base I/O Address: ", "   1. 210h", "   2. 220h", "   3. 230h",
                            "   4. 240h", "   5. 250h", "   6. 260h",
                            "   Any other key for auto-detect."});
  // The type and count are spelled out because neither can be deduced from a braced list.
  return Pick<uint16_t, 6>(key, {0x210, 0x220, 0x230, 0x240, 0x250, 0x260}, 0xFFFF);
}

uint8_t IrqMenu() {
  const uint8_t key = Menu({" Select IRQ: ", "   1. IRQ 2", "   2. IRQ 3", "   3. IRQ 5",
                            "   4. IRQ 7", "   5. IRQ 11", "   6. IRQ 12",
                            "   Any other key for auto-detect."});
  return Pick<uint8_t, 6>(key, {2, 3, 5, 7, 11, 12}, 0xFF);
}

uint8_t DmaMenu() {
  const uint8_t key = Menu({" Select DMA Channel: ", "   1. DMA Channel 1", "   2. DMA Channel 2",
                            "   3. DMA Channel 3", "   4. DMA Channel 5",
                            "   Any other key for auto-detect."});
  // The list skips channel 4, so key '4' gives channel 5.
  return Pick<uint8_t, 4>(key, {1, 2, 3, 5}, 0xFF);
}

// A non-null result is fatal to the caller, so codes that mean success must stay out of the cases.
const char* DriverMessage(int code) {
  switch (code) {
    case 1: return "Base I/O address autodetection failure";
    case 2: return "IRQ level autodetection failure";
    case 3: return "DMA channel autodetection failure";
    case 4: return "DMA channel not supported";
    case 6: return "Sound device does not respond";
    case 7: return "Memory control blocks destroyed";
    case 8: return "Insufficient memory for mixing buffers";
    case 9: return "Insufficient memory for MSE file";
    case 10: return "MSE has invalid identification string";
    case 11: return "MSE disk read failure";
    case 12: return "MVSOUND.SYS not loaded";
    default: return nullptr;  // 0, 5, 13 and above: the driver is ready
  }
}

}  // namespace

void SetFirstParameter(std::string first) { firstParameter = std::move(first); }

// Declared [[noreturn]]: callers such as LoadMusic carry straight on after the call as if no error
// had occurred, so the halt must end the program.
void SoundError(std::string_view message) {
  platform::console::WriteLn();
  platform::console::WriteLn(message);
  platform::HaltOnError(0);
}

void SoundSetup() {
  platform::console::WriteLn("If soundcard is not detected, please write \"DEMO -S\"");
  CardMenu();
  // Set again on each call, so without the option no earlier manual choice is left over.
  BaseIO = 0xFFFF;
  IrqLevel = 0xFF;
  DmaChannel = 0xFF;
  if (firstParameter == "-s" || firstParameter == "-S") {
    BaseIO = BasePortMenu();
    IrqLevel = IrqMenu();
    DmaChannel = DmaMenu();
  }
  // LoadDriver multiplies this by 1000 and keeps the lower rate: 45000 Hz leaves a 44100 Hz card
  // at 44100 and a 22050 Hz one at 22050.
  uint16_t mixRate = 45;     // kHz
  uint16_t bufferSize = 4096;  // sample frames
  const int code = LoadDriver(DriverFile, 0, mixRate, bufferSize, BaseIO, IrqLevel, DmaChannel);
  if (const char* message = DriverMessage(code)) SoundError(message);
  // Registered only once the driver is ready. FreeDriver returns at once when nothing is loaded,
  // so a SoundDone before exit does not close the device twice.
  platform::AddExitProc(&FreeDriver);
  EmsFlag = EmsPresent() ? 1 : 0;
}
