// The flight path file "cpix": part 1 of the input is the path file, part 2 (optional) the object
// file it names, part 3 (optional) "spel.nrm"; an empty part counts as none. Without part 2 the
// named object is a small valid square with its normals. The scene runs one frame (a key is
// pending), then every key of the file is read and turned into step tables as the scene would.
#include "harness.h"

#include "scenes/keyframed_flight.h"
#include "scenes/scenes.h"

FUZZ_ENTRY(const uint8_t* data, size_t size) {
  fuzz::FreshMachine();
  const auto parts = fuzz::Split(data, size);
  fuzz::WriteFile("cpix", parts[0]);
  // The object under the name the header gives, when that is a file name of its own.
  std::string name;
  if (!parts[0].empty()) {
    const size_t n = std::min<size_t>({uint8_t(parts[0][0]), 11, parts[0].size() - 1});
    name.assign(parts[0].substr(1, n));
    name = name.substr(0, name.find('\0'));
  }
  const bool plain = !name.empty() && name.find_first_of("/\\:") == std::string::npos &&
                     name != "." && name != ".." && !platform::files::Resolve(name);
  const bool ownObject = parts.size() > 1 && !parts[1].empty();
  if (plain) {
    fuzz::WriteFile(name, ownObject ? std::vector<uint8_t>(parts[1].begin(), parts[1].end())
                                    : fuzz::SquareCof());
    if (parts.size() > 2 && !parts[2].empty()) fuzz::WriteFile("spel.nrm", parts[2]);
    else if (!ownObject) fuzz::WriteFile("spel.nrm", fuzz::SquareNrm());
  }
  fuzz::Run([] {
    fuzz::StartEngine();
    platform::keyboard::PushKey(' ');
    KeyframedFlightScene(33);
  });
  fuzz::Run([] {
    platform::files::DosFile f;
    if (!f.Open("cpix")) return;
    FlightPose current = ReadFlightHeader(f).start;
    FlightKey key;
    FlightTables tables{};
    while (ReadFlightKey(f, key)) {
      BuildFlightTables(current, key, tables);
      current = {tables.a[63], tables.b[63], tables.c[63],
                 tables.camX[63], tables.camY[63], tables.camZ[63]};
    }
  });
  return 0;
}
