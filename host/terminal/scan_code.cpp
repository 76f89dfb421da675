// The BIOS scan codes of the keys a terminal sends as escape sequences.
#include "host/terminal/terminal.h"

#include "platform/keyboard.h"

namespace host::terminal {

uint8_t ScanCode(std::string_view seq) {
  namespace scan = platform::keyboard::scan;
  if (seq.size() == 1) return platform::keyboard::AltLetterScanCode(seq[0]);  // Alt sends ESC before the letter
  if (seq.size() < 2) return 0;
  const char last = seq.back();
  if (seq.size() == 3 && seq[0] == '[' && seq[1] == '[') {  // Linux console F1-F5
    return last >= 'A' && last <= 'E' ? uint8_t(scan::F1 + (last - 'A')) : 0;
  }
  if (seq[0] != '[' && seq[0] != 'O') return 0;
  // Parameters and modifiers ("[1;5A", "[15;2~") are read past: the key alone counts.
  struct Final {
    char c;
    uint8_t scan;
  };
  static constexpr Final kFinals[] = {
      {'A', scan::Up},  {'B', scan::Down}, {'C', scan::Right}, {'D', scan::Left}, {'H', scan::Home},
      {'F', scan::End}, {'P', scan::F1},   {'Q', scan::F2},    {'R', scan::F3},   {'S', scan::F4}};
  if (last != '~') {
    for (const Final& f : kFinals)
      if (f.c == last) return f.scan;
    return 0;
  }
  if (seq[0] != '[') return 0;
  size_t number = 0;
  for (size_t i = 1; i < seq.size() && seq[i] >= '0' && seq[i] <= '9'; ++i) {
    number = number * 10 + size_t(seq[i] - '0');
    if (number > 21) return 0;
  }
  // ESC [ n ~: Home 1 (7 on rxvt), Insert 2, Delete 3, End 4 (8), Page Up 5, Page Down 6,
  // F1-F4 11-14 (older xterm, rxvt), F5 15, F6-F10 17-21.
  static constexpr uint8_t kNumbered[22] = {
      0, scan::Home, scan::Insert, scan::Delete, scan::End, scan::PageUp, scan::PageDown,  // 0-6
      scan::Home, scan::End, 0, 0,                                                         // 7-10
      scan::F1, scan::F2, scan::F3, scan::F4, scan::F5, 0,                                 // 11-16
      scan::F6, scan::F7, scan::F8, scan::F9, scan::F10};                                  // 17-21
  return kNumbered[number];
}

}  // namespace host::terminal
