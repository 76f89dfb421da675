// The BIOS keyboard buffer, fed by type-ahead, scheduled keys, the window and the terminal.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/quit.h"
#include "platform/timer.h"

namespace platform::keyboard {
namespace {

struct Scheduled {
  double at;
  uint8_t ch;
};

struct State {
  std::deque<uint8_t> buffer;
  std::deque<uint8_t> typeAhead;
  std::vector<Scheduled> scheduled;  // sorted by time
  bool useStdin = false;
  bool stdinEnded = false;
  bool window = false;
  bool rawTerminal = false;
  termios saved{};
  void (*pump)() = nullptr;
};

State& Kbd() {
  static State s;
  return s;
}


void EnterRaw(State& s) {
  if (s.rawTerminal || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &s.saved) != 0) return;
  termios raw = s.saved;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));  // one key at a time, no echo; Ctrl+C still signals
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) s.rawTerminal = true;
}

bool StdinReadable(int timeoutMs) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

// The bytes of one key's sequence after ESC: "[", its parameter bytes and a final byte; "[["
// and a letter (the Linux console's F1-F5); "O" and a letter; or one other byte. Nothing when
// ESC came alone.
std::string ReadEscapeTail() {
  std::string seq;
  uint8_t c;
  const auto next = [&c] { return StdinReadable(15) && read(STDIN_FILENO, &c, 1) == 1; };
  if (!next()) return seq;
  seq += char(c);
  if (c != '[' && c != 'O') return seq;
  while (seq.size() < 8 && next()) {
    seq += char(c);
    if (seq == "[[") continue;
    if (c >= 0x40 && c <= 0x7E) break;  // the final byte
  }
  return seq;
}

// Alt with a letter or a function, editing or cursor key arrives as 0 and its scan code; ESC
// alone is 27; an unknown sequence gives 27 (and a lone byte after ESC is that key as well).
void PushEscape(State& s) {
  const std::string seq = ReadEscapeTail();
  const uint8_t scan = TerminalScanCode(seq);
  if (scan != 0) {
    s.buffer.push_back(0);
    s.buffer.push_back(scan);
    return;
  }
  s.buffer.push_back(27);
  if (seq.size() == 1 && seq[0] != '[' && seq[0] != 'O')
    s.buffer.push_back(seq[0] == '\n' ? uint8_t('\r') : uint8_t(seq[0]));
}

// Takes what standard input has; blocking waits for at least one byte (a signal cuts the wait
// short, so the caller sees the end it asks for).
void ReadStdin(State& s, bool block) {
  if (!s.useStdin || s.stdinEnded) return;
  EnterRaw(s);
  if (!StdinReadable(block ? -1 : 0)) return;
  uint8_t c;
  const ssize_t n = read(STDIN_FILENO, &c, 1);
  if (n == 1) {
    if (c == 27 && s.rawTerminal) PushEscape(s);
    else if (s.rawTerminal && c == '\n') s.buffer.push_back('\r');  // Enter gives CR
    else s.buffer.push_back(c);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    s.stdinEnded = true;  // the end of the input, or one that cannot be read: no more keys
  }
}

void TakeDue(State& s) {
  while (!s.typeAhead.empty()) {
    s.buffer.push_back(s.typeAhead.front());
    s.typeAhead.pop_front();
  }
  const double now = timer::Seconds();
  while (!s.scheduled.empty() && s.scheduled.front().at <= now) {
    s.buffer.push_back(s.scheduled.front().ch);
    s.scheduled.erase(s.scheduled.begin());
  }
}

}  // namespace

uint8_t AltLetterScanCode(char letter) {
  // The letter keys' scan codes, A to Z, as the BIOS gives them with Alt.
  static constexpr uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return kLetters[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kLetters[letter - 'A'];
  return 0;
}

uint8_t TerminalScanCode(std::string_view seq) {
  if (seq.size() == 1) return AltLetterScanCode(seq[0]);  // Alt sends ESC before the letter
  if (seq.size() < 2) return 0;
  const char last = seq.back();
  if (seq.size() == 3 && seq[0] == '[' && seq[1] == '[') {  // Linux console F1-F5
    return last >= 'A' && last <= 'E' ? uint8_t(59 + (last - 'A')) : 0;
  }
  if (seq[0] != '[' && seq[0] != 'O') return 0;
  // Parameters and modifiers ("[1;5A", "[15;2~") are read past: the key alone counts.
  struct Final {
    char c;
    uint8_t scan;
  };
  static constexpr Final kFinals[] = {{'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71},
                                      {'F', 79}, {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62}};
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
  static constexpr uint8_t kNumbered[22] = {0,  71, 82, 83, 79, 73, 81, 71, 79, 0,  0,
                                            59, 60, 61, 62, 63, 0,  64, 65, 66, 67, 68};
  return kNumbered[number];
}


bool KeyPressed() {
  State& s = Kbd();
  CheckQuit();
  TakeDue(s);
  if (s.buffer.empty()) ReadStdin(s, false);
  return !s.buffer.empty();
}

uint8_t ReadKey() {
  State& s = Kbd();
  for (;;) {
    CheckQuit();
    TakeDue(s);
    if (!s.buffer.empty()) {
      const uint8_t c = s.buffer.front();
      s.buffer.pop_front();
      return c;
    }
    if (s.pump) s.pump();
    if (!s.buffer.empty()) continue;
    if (s.useStdin && !s.stdinEnded) {
      if (s.window) {
        if (StdinReadable(10)) ReadStdin(s, true);
      } else {
        ReadStdin(s, true);
      }
      continue;
    }
    // Time passes while we wait; a window run waits for a person (and its clock) instead.
    if (!s.scheduled.empty() && !s.window) {
      if (timer::FixedClock()) timer::Step();
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (s.window) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    console::WriteLn();
    console::WriteLn("No key to read: the keyboard input has ended.");
    Halt(1);
  }
}

void TypeAhead(std::string_view keys) {
  for (char c : keys) Kbd().typeAhead.push_back(uint8_t(c));
}

void KeyAt(double seconds, uint8_t ch) {
  auto& v = Kbd().scheduled;
  auto it = v.begin();
  while (it != v.end() && it->at <= seconds) ++it;
  v.insert(it, Scheduled{seconds, ch});
}

void PushKey(uint8_t ch, uint8_t scan) {
  State& s = Kbd();
  s.buffer.push_back(ch);
  if (ch == 0) s.buffer.push_back(scan);
}

void UseStdin(bool on) {
  State& s = Kbd();
  s.useStdin = on;
  if (on) EnterRaw(s);  // at once, so a key typed while the menu is written is not echoed
}
void SetWindowSource(bool on) { Kbd().window = on; }
void SetEventPump(void (*pump)()) { Kbd().pump = pump; }

void RestoreTerminal() {
  State& s = Kbd();
  if (s.rawTerminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
    s.rawTerminal = false;
  }
}

void Reset() {
  RestoreTerminal();
  State& s = Kbd();
  s.buffer.clear();
  s.typeAhead.clear();
  s.scheduled.clear();
  s.useStdin = false;
  s.stdinEnded = false;
  s.window = false;
  s.pump = nullptr;
  ResetQuit();
}

}  // namespace platform::keyboard
