// Keys from standard input: a terminal in raw mode, its key sequences as the BIOS gives them, or
// the bytes of a pipe or file.
#include "host/terminal/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/keyboard.h"

namespace host::terminal {
namespace {

struct Terminal {
  bool used = false;
  bool ended = false;
  bool raw = false;
  termios saved{};
};

Terminal& Term() {
  static Terminal s;
  return s;
}

void EnterRaw(Terminal& s) {
  if (s.raw || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &s.saved) != 0) return;
  termios raw = s.saved;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));  // one key at a time, no echo; Ctrl+C still signals
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) s.raw = true;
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
void PushEscape(std::string& keys) {
  const std::string seq = ReadEscapeTail();
  const uint8_t scan = ScanCode(seq);
  if (scan != 0) {
    keys += char(0);
    keys += char(scan);
    return;
  }
  keys += char(27);
  if (seq.size() == 1 && seq[0] != '[' && seq[0] != 'O') keys += seq[0] == '\n' ? '\r' : seq[0];
}

// Takes what standard input has, waiting at most waitMs for a byte (-1: until one comes; a
// signal cuts the wait short, so the keyboard sees the end it asks for).
std::string Poll(int waitMs) {
  Terminal& s = Term();
  std::string keys;
  if (!s.used || s.ended) return keys;
  EnterRaw(s);
  if (!StdinReadable(waitMs)) return keys;
  uint8_t c;
  const ssize_t n = read(STDIN_FILENO, &c, 1);
  if (n == 1) {
    if (c == 27 && s.raw) PushEscape(keys);
    else if (s.raw && c == '\n') keys += '\r';  // Enter gives CR
    else keys += char(c);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    s.ended = true;  // the end of the input, or one that cannot be read: no more keys
  }
  return keys;
}

bool Ended() { return Term().ended; }

constexpr platform::keyboard::KeySource Source{&Poll, &Ended};

}  // namespace

void UseStdin(bool on) {
  Terminal& s = Term();
  s.used = on;
  s.ended = false;
  platform::keyboard::SetKeySource(on ? &Source : nullptr);
  if (on) EnterRaw(s);  // at once, so a key typed while the menu is written is not echoed
  else Restore();
}

void Restore() {
  Terminal& s = Term();
  if (s.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
    s.raw = false;
  }
}

}  // namespace host::terminal
