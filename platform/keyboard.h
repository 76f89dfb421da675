// The BIOS keyboard buffer and where its keys come from.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform::keyboard {

// True while a key waits; consumes nothing.
bool KeyPressed();
// Waits for a key and returns its character; an extended key gives 0, then its scan code.
// With no source that could ever deliver a key, ends the program (message, exit code 1).
uint8_t ReadKey();

// Sources, in this order: type-ahead, keys scheduled at a clock time, the window, the terminal.
void TypeAhead(std::string_view keys);
void KeyAt(double seconds, uint8_t ch);
// A key from the window (character, or 0 with scan code for an extended key).
void PushKey(uint8_t ch, uint8_t scan = 0);
// Use standard input: raw terminal without echo when it is one (from this call on), else its
// bytes. Its end, or an input that cannot be read (closed, a directory), ends the keys it gives.
void UseStdin(bool on);
// Whether a window can still deliver keys (ReadKey then waits instead of giving up).
void SetWindowSource(bool on);

// The BIOS scan code of a key that a terminal sends as ESC and `seq`: cursor, Home, End, Insert,
// Delete, Page Up, Page Down and F1-F10 in their xterm, rxvt and Linux console forms, and Alt with
// a letter (ESC and the letter). 0 when `seq` names none of them.
uint8_t TerminalScanCode(std::string_view seq);
// The scan code of Alt with a letter (either case); 0 for any other character.
uint8_t AltLetterScanCode(char letter);

// Called while waiting for a key, so a window can deliver events (set by the frontend).
void SetEventPump(void (*pump)());

// Restores the terminal (exit procedures, signals).
void RestoreTerminal();


// Empty buffer, no sources, no request to end (tests).
void Reset();

}  // namespace platform::keyboard
