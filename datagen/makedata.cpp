// makedata OUTDIR: writes the demo's data pack, one line per file.
// makedata --contact-sheet FILE.png: one picture of every picture and object in the pack.
// makedata --icon SIZE FILE.png: the program's icon, SIZE x SIZE pixels.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "datagen/contact_sheet.h"
#include "datagen/icon.h"
#include "datagen/pack.h"

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--contact-sheet") {
      datagen::WriteContactSheet(argv[2]);
      std::printf("%s\n", argv[2]);
      return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--icon") {
      datagen::WriteIcon(argv[3], std::stoi(argv[2]));
      std::printf("%s\n", argv[3]);
      return 0;
    }
    const char* usage =
        "usage: makedata OUTDIR | makedata --contact-sheet FILE.png | makedata --icon SIZE FILE.png\n";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
      std::fputs(usage, stderr);
      return 2;
    }
    std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : datagen::MakePack()) {
      datagen::WriteFileAtomic(dir, name, bytes);
      std::printf("%s/%s %zu\n", dir.c_str(), name.c_str(), bytes.size());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makedata: %s\n", e.what());
    return 1;
  }
}
