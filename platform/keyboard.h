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

// A closed window or a failed output asks the program to end: the next KeyPressed, ReadKey or
// frame end stops it with this code.
void RequestQuit(int code);
// Throws ProgramExit when an end was requested (a signal first: code 128 + its number).
void CheckQuit();

// SIGINT, SIGTERM and SIGHUP ask the program to end (as Interrupt does) however standard input
// is; SIGPIPE and SIGXFSZ are ignored, so a write to a closed pipe or past the file size limit
// is a failed write. ReleaseSignals puts back what was there before.
void CatchSignals();
void ReleaseSignals();
// Asks the program to end as the signal would (Ctrl+C in the window).
void Interrupt(int signal);
// The signal that asked the program to end, 0 when none (async-signal-safe).
int Interrupted();

// Empty buffer, no sources (tests).
void Reset();

}  // namespace platform::keyboard
