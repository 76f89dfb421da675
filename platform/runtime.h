// The run-time library: program end (platform/quit.h), fatal run-time errors, exit procedures,
// Random.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/quit.h"

namespace platform {

// Writes "Runtime error N at 0000:0000" to the console and ends the program with code N.
// Common numbers: 2 file not found, 100 disk read error, 203 heap overflow.
[[noreturn]] void RunError(int n);

// Registers a procedure run once when the program ends (latest first), however it ends.
void AddExitProc(std::function<void()> proc);
// Runs and forgets the registered exit procedures (main calls it; tests may too).
void RunExitProcs();

// The run-time generator: seed := seed * 134775813 + 1 (mod 2^32); result (seed * n) div 2^32.
// n = 0 gives 0 (the seed still steps).
uint16_t Random(uint16_t n);
uint32_t RandSeed();
void SetRandSeed(uint32_t seed);

// The name the program is installed as; the port's own lines on standard error begin with it.
inline constexpr char ProgramName[] = "q71";
// Writes "q71: " `line` and a line end on standard error: a message of the port, never one of
// the demo's own texts (those go through the console).
void PortMessage(const std::string& line);

}  // namespace platform
