// Loading the module, starting the output for the channels it uses, and stopping the music.
#include "sound/music_control.h"

#include <array>

#include "platform/files.h"
#include "platform/runtime.h"
#include "sound/kit.h"
#include "sound/setup.h"

uint16_t ChannelCount = 0;

namespace {

platform::files::DosFile ModuleFile;
std::array<uint8_t, 157> ModuleHeader{};

constexpr size_t ChannelTable = 81;  // bytes 82..113 of the record, counted from 1

const char* ModuleMessage(int code) {
  switch (code) {
    case 1: return "Module is corrupt";
    case 2: return "Could not autodetect module type (N/A)";
    case 3: return "Bad file format ID string";
    case 4: return "Insufficient memory to load module";
    case 5: return "Can not unpack samples";
    case 6: return "AdLib instruments not supported";
    default: return nullptr;  // 0, 7 and above: loaded
  }
}

}  // namespace

uint16_t CountChannels(const std::array<uint8_t, 157>& header) {
  uint16_t count = 0;
  for (size_t i = 0; i < 32; ++i)
    if (header[ChannelTable + i] != 0xFF) ++count;
  return count;
}

void LoadMusic(std::string_view name) {
  if (!ModuleFile.Open(name)) SoundError("Module does not exist");
  const int code = LoadModule(ModuleFile, 0, EmsFlag, ModuleHeader);
  if (const char* message = ModuleMessage(code)) SoundError(message);  // the file stays open
  ModuleFile.Close();
  ChannelCount = CountChannels(ModuleHeader);
  StartOutput(ChannelCount, 0);
  StartPlayback();
}

void StopMusic() {
  StopPlayback();
  StopOutput();
  FreeModule();
}

void SoundDone() { FreeDriver(); }
