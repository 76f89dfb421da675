// The whole data pack: every file the demo reads, by its DOS name, made in memory.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datagen {

using PackFile = std::pair<std::string, std::vector<uint8_t>>;

// In a fixed order; the same bytes on every call.
std::vector<PackFile> MakePack();

// Writes one file atomically: a temporary name in the same folder, then a rename. Throws on
// failure.
void WriteFileAtomic(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace datagen
