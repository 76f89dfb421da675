// The music and sound kit over the machine's music backend: the driver file names the card's
// output format, the module is read by the player library.
#include "sound/kit.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "platform/music.h"
#include "sound/mse_format.h"

namespace {

// The largest module the kit takes: the 32 MiB an EMS 4.0 board can hold at most, more than any
// DOS machine could give it. A larger file is refused before it is read.
constexpr uint32_t MaxModuleBytes = 32u << 20;

// The GDM identification: "GDM" and FEh at the start, "GMFS" after the title block.
bool HasGdmId(const std::vector<uint8_t>& file) {
  static constexpr uint8_t Id[] = {'G', 'D', 'M', 0xFE};
  static constexpr uint8_t Id2[] = {'G', 'M', 'F', 'S'};
  return file.size() >= 75 && std::equal(std::begin(Id), std::end(Id), file.begin()) &&
         std::equal(std::begin(Id2), std::end(Id2), file.begin() + 71);
}

bool driverLoaded = false;
DriverFormat driverFormat{};
int forcedResult = -1;

// The card's output format from the 48-byte driver file; false when the fields make no card.
bool DecodeCard(const std::array<uint8_t, mse::FileSize>& b, DriverFormat& card) {
  card.rate = uint32_t(b[8]) | uint32_t(b[9]) << 8 | uint32_t(b[10]) << 16 | uint32_t(b[11]) << 24;
  card.bits = b[12];
  card.channels = b[13];
  return card.rate >= 4000 && card.rate <= 192000 && (card.bits == 8 || card.bits == 16) &&
         (card.channels == 1 || card.channels == 2);
}

}  // namespace

int LoadDriver(std::string_view driverFile, uint32_t fileOffset, uint16_t mixRate,
               uint16_t bufferSize, uint16_t& baseIO, uint8_t& irq, uint8_t& dma) {
  (void)baseIO, (void)irq, (void)dma;  // no ports to program: the values are left as given
  if (forcedResult >= 0) {
    if (forcedResult == 0 || forcedResult == 5 || forcedResult >= 13) driverLoaded = true;
    return forcedResult;
  }
  FreeDriver();
  platform::files::DosFile file;
  if (driverFile.empty() || !file.Open(driverFile)) return 11;
  std::array<uint8_t, mse::FileSize> bytes{};
  if (fileOffset > file.Size() || file.Size() - fileOffset < mse::FileSize) return 11;
  file.Seek(fileOffset);
  if (file.Read(bytes.data(), mse::FileSize) != mse::FileSize) return 11;
  file.Close();
  if (!std::equal(mse::Id.begin(), mse::Id.end(), bytes.begin())) return 10;
  DriverFormat card{};
  if (!DecodeCard(bytes, card)) return 10;
  // Mixer setting in kHz, capped by what the card can play.
  if (mixRate != 0) card.rate = std::min<uint32_t>(card.rate, uint32_t(mixRate) * 1000u);
  const int code = platform::music::OpenOutput({card.rate, card.bits, card.channels}, bufferSize);
  if (code != 0) return code;
  driverFormat = card;
  driverLoaded = true;
  return 0;
}

bool EmsPresent() { return false; }

int LoadModule(platform::files::DosFile& file, uint32_t fileOffset, uint16_t& emsFlag,
               std::array<uint8_t, 157>& header) {
  (void)emsFlag;  // no expanded memory
  if (!file.IsOpen() || fileOffset > file.Size()) return 1;
  const uint32_t size = file.Size() - fileOffset;
  if (size > MaxModuleBytes) return 4;  // not read at all
  std::vector<uint8_t> data;
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    return 4;
  }
  file.Seek(fileOffset);
  if (file.Read(data.data(), size) != size) return 1;
  const int code = platform::music::Load(data.data(), data.size(), header);
  if (code == 1 && !HasGdmId(data)) return 3;  // not a module at all, rather than a corrupt one
  return code;
}

uint16_t StartOutput(uint16_t channels, uint16_t unused) {
  (void)channels, (void)unused;  // the player mixes every channel the module has
  return 0;
}

void StartPlayback() { platform::music::Play(); }

uint8_t CurrentOrder(uint8_t report) {
  (void)report;
  return platform::music::Order();
}

uint8_t CurrentRow() { return platform::music::Row(); }

void StopPlayback() { platform::music::Stop(); }

void StopOutput() {}  // the device runs on (silent) until the driver is released

void FreeModule() { platform::music::Unload(); }

void FreeDriver() {
  if (!driverLoaded) return;
  platform::music::Unload();
  platform::music::CloseOutput();
  driverLoaded = false;
}

bool DriverLoaded() { return driverLoaded; }

DriverFormat LoadedFormat() { return driverFormat; }

void ForceDriverResult(int code) { forcedResult = code; }
