// The saved states of scene starts, kept between runs: in the data directory (built with a
// site) and in the user's cache folder (${XDG_CACHE_HOME:-~/.cache}/q71), one file for each
// program, data pack and clock that made them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host::run::states {

// One scene start, or a frame end within a scene (`within`): the frames presented before it and
// the clock then (PIT counts).
struct Entry {
  std::string scene, setup;
  bool within = false;
  uint64_t frames = 0, counts = 0;
  uint32_t size = 0;            // of the state
  std::vector<uint8_t> packed;  // the state, deflated (zlib's format: with its Adler-32)
};

// The states of a run made of `program` (its own file; empty: none to read) on the data files
// `inputs` at `fps` frames a second with `heapBytes` of heap: the key they are kept under.
uint64_t Key(const std::string& program, const std::vector<std::string>& inputs, uint32_t fps,
             uint32_t heapBytes);
// The file that holds them under `dir`.
std::string FileIn(const std::string& dir, uint64_t key);
// The user's cache folder of the program (empty when neither XDG_CACHE_HOME nor HOME is set).
std::string CacheDir();

// The entries of a file of states made under `key`; none when it is missing, of another key or
// not such a file.
std::vector<Entry> Read(const std::string& file, uint64_t key);
// Writes `entries` under `key` into `file` (its folder made), whole or not at all; false when it
// could not.
bool Write(const std::string& file, uint64_t key, const std::vector<Entry>& entries);

// The state of an entry (empty when it does not inflate to its size and CRC), and an entry of a
// state.
std::vector<uint8_t> Unpack(const Entry& e);
void Pack(Entry& e, const std::vector<uint8_t>& state);

}  // namespace host::run::states
