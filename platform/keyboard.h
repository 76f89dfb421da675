// The BIOS keyboard buffer and where its keys come from.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::keyboard {

// True while a key waits; consumes nothing.
bool KeyPressed();
// Waits for a key and returns its character; an extended key gives 0, then its scan code.
// With no source that could ever deliver a key, ends the program (message, exit code 1).
uint8_t ReadKey();

// Sources, in this order: type-ahead, keys scheduled at a clock time, the window, the key source.
void TypeAhead(std::string_view keys);
void KeyAt(double seconds, uint8_t ch);
// A key from the window (character, or 0 with scan code for an extended key).
void PushKey(uint8_t ch, uint8_t scan = 0);
// A source of keys asked when the buffer is empty (standard input, host/terminal/): poll gives
// the bytes it has, waiting at most waitMs for one (-1: until a key or its end); ended tells that
// no key will come from it again. nullptr: none.
struct KeySource {
  std::string (*poll)(int waitMs);
  bool (*ended)();
};
void SetKeySource(const KeySource* source);
// Whether a key waits in the buffer or the type-ahead, or is scheduled at or before `seconds` of
// the clock (a run that skips ahead to that time unseen may not leave such a key out).
bool KeysBefore(double seconds);
// Whether a window can still deliver keys (ReadKey then waits instead of giving up).
void SetWindowSource(bool on);

// The scan codes of the PC's extended keys, as its keyboard (scan code set 1) and the BIOS
// give them: such a key reaches the buffer as 0, then its scan code.
namespace scan {
inline constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                         F9 = 67, F10 = 68;
inline constexpr uint8_t Home = 71, Up = 72, PageUp = 73, Left = 75, Right = 77, End = 79,
                         Down = 80, PageDown = 81, Insert = 82, Delete = 83;
static_assert(F10 == F1 + 9, "F1 to F10 in a row: a frontend counts from F1");
}  // namespace scan
// The scan code of Alt with a letter (either case); 0 for any other character.
uint8_t AltLetterScanCode(char letter);

// Called while waiting for a key, so a window can deliver events (set by the frontend).
void SetEventPump(void (*pump)());
// How a window run waits between two pumps for a key (set by the frontend; default: 10 ms
// asleep).
void SetEventWait(void (*wait)());

// Empty buffer, no sources, no request to end (tests).
void Reset();

}  // namespace platform::keyboard
