// The demo's music module, "dj2.gdm": instruments, song and file, made by code.
#pragma once
#include <cstdint>
#include <vector>

// The complete bytes of the module; the same bytes on every call.
std::vector<uint8_t> MakeSong();
