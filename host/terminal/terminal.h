// Standard input as the keyboard's key source: a terminal in raw mode without echo, whose cursor,
// editing and function keys reach the BIOS buffer as 0 and their scan code, or the bytes of a
// pipe or file.
#pragma once
#include <cstdint>
#include <string_view>

namespace host::terminal {

// On: standard input is the keyboard's key source, a raw terminal without echo from this call on
// when it is one. Its end, or an input that cannot be read (closed, a directory), ends the keys
// it gives. Off: no key source, the terminal restored.
void UseStdin(bool on);
// Restores the terminal (exit procedures, signals).
void Restore();

// The BIOS scan code of a key that a terminal sends as ESC and `seq`: cursor, Home, End, Insert,
// Delete, Page Up, Page Down and F1-F10 in their xterm, rxvt and Linux console forms, and Alt with
// a letter (ESC and the letter). 0 when `seq` names none of them.
uint8_t ScanCode(std::string_view seq);

}  // namespace host::terminal
