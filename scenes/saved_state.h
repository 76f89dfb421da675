// The whole machine at the start of a scene, as a saved state: the heap, video memory and the
// DAC, the clock and the PIT, the generator, and what the display, the engine and the scenes
// keep between frames. A run restored from one goes on exactly as the run that saved it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the start-up chose that every later state depends on (the sound card's output).
std::string SavedStateSetup();
// The machine now, in bytes.
std::vector<uint8_t> SaveMachine();
// The machine as saved; throws std::runtime_error on bytes that are not such a state (the
// machine is then left half-restored: the caller stops).
void RestoreMachine(const std::vector<uint8_t>& bytes);
