// Keys from standard input on Windows: the console's key events without its line editing or
// echo (an extended key arrives with the PC's own scan code), or the bytes of a pipe or file
// (read by a thread of their own).
#include "host/terminal/terminal.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/keyboard.h"
#include "platform/quit.h"

namespace host::terminal {
namespace {

struct Terminal {
  bool used = false;
  bool ended = false;
  bool raw = false;
  DWORD saved = 0;
};

Terminal& Term() {
  static Terminal s;
  return s;
}

HANDLE In() { return GetStdHandle(STD_INPUT_HANDLE); }

bool IsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(In(), &mode) != 0;
}

void EnterRaw(Terminal& s) {
  if (s.raw || !GetConsoleMode(In(), &s.saved)) return;
  // One key at a time, no echo; Ctrl+C still reaches the console's handler (signals).
  const DWORD raw = (s.saved & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE)) |
                    ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
  if (SetConsoleMode(In(), raw)) s.raw = true;
}

// The keys of the console's pending key presses: a character as itself (Enter as CR), Alt with
// a letter and the keys without a character (function, cursor and editing keys) as 0 and the
// key's scan code, as the BIOS gives them; Shift, Ctrl, Alt and the lock keys alone give none.
std::string ConsoleKeys() {
  std::string keys;
  DWORD pending = 0;
  while (GetNumberOfConsoleInputEvents(In(), &pending) && pending > 0) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(In(), &record, 1, &read) || read == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    const wchar_t c = k.uChar.UnicodeChar;
    const bool alt = (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const bool ctrl = (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    for (WORD n = 0; n < (k.wRepeatCount ? k.wRepeatCount : 1); ++n) {
      if (alt && !ctrl && c < 128 && platform::keyboard::AltLetterScanCode(char(c)) != 0) {
        keys += char(0);
        keys += char(platform::keyboard::AltLetterScanCode(char(c)));
      } else if (c != 0 && c < 256) {
        keys += char(c);  // (a character beyond Latin-1 has no key on the PC)
      } else if (c == 0) {
        switch (k.wVirtualKeyCode) {
          case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
          case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS: break;
          default:
            if (k.wVirtualScanCode != 0 && k.wVirtualScanCode < 128) {
              keys += char(0);
              keys += char(k.wVirtualScanCode);
            }
        }
      }
    }
  }
  return keys;
}

// Waits at most waitMs (-1: until one comes) for the console to have an event; a request to
// end cuts the wait short, so the keyboard sees the end it asks for.
bool WaitConsole(int waitMs) {
  const ULONGLONG until = waitMs < 0 ? 0 : GetTickCount64() + ULONGLONG(waitMs);
  for (;;) {
    if (platform::QuitSignal()) return false;
    DWORD slice = 50;
    if (waitMs >= 0) {
      const ULONGLONG now = GetTickCount64();
      if (now >= until) slice = 0;
      else if (until - now < slice) slice = DWORD(until - now);
    }
    if (WaitForSingleObject(In(), slice) == WAIT_OBJECT_0) return true;
    if (waitMs >= 0 && GetTickCount64() >= until) return false;
  }
}

// The bytes of a pipe or file, read by a thread of their own: Windows cannot wait for a pipe
// with a time limit (nor can Wine peek into its pipes), and a read that waits is cut short by
// no Ctrl+C. The thread reads on until the input ends; it ends with the program.
class Reader {
 public:
  // Waits at most waitMs (-1: until one comes) for a byte; a request to end cuts the wait short.
  // False when none came; `ended` when the input has ended and every byte was taken.
  bool Take(int waitMs, char& c, bool& ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    while (bytes_.empty() && !end_ && !platform::QuitSignal()) {
      auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      if (waitMs >= 0 && next > until) next = until;
      if (ready_.wait_until(lock, next) == std::cv_status::timeout && waitMs >= 0 &&
          std::chrono::steady_clock::now() >= until)
        break;
    }
    ended = bytes_.empty() && end_;
    if (bytes_.empty()) return false;
    c = bytes_.front();
    bytes_.pop_front();
    return true;
  }

 private:
  void Run() {
    char buf[256];
    for (;;) {
      DWORD n = 0;
      const bool read = ReadFile(In(), buf, sizeof buf, &n, nullptr) && n > 0;
      std::lock_guard<std::mutex> lock(mutex_);
      if (read) bytes_.insert(bytes_.end(), buf, buf + n);
      else end_ = true;  // the end of the input, or one that cannot be read
      ready_.notify_all();
      if (!read) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<char> bytes_;
  bool end_ = false;
  bool started_ = false;
};

Reader& TheReader() {
  static Reader* reader = new Reader;  // never destroyed: its thread may still wait in a read
  return *reader;
}

std::string Poll(int waitMs) {
  Terminal& s = Term();
  std::string keys;
  if (!s.used || s.ended) return keys;
  if (IsConsole()) {
    EnterRaw(s);
    for (;;) {  // events that are no key (the mouse, focus) are passed over
      if (!WaitConsole(waitMs)) return keys;
      keys = ConsoleKeys();
      if (!keys.empty() || waitMs >= 0) return keys;
    }
  }
  char c;
  bool ended = false;
  if (TheReader().Take(waitMs, c, ended)) keys += c;
  s.ended = ended;  // no more keys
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
    SetConsoleMode(In(), s.saved);
    s.raw = false;
  }
}

}  // namespace host::terminal
