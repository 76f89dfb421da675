// The BIOS keyboard buffer, fed by type-ahead, scheduled keys, the window and the terminal.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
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

std::atomic<int> quitCode{-1};
std::atomic<int> endSignal{0};          // the signal that asked for the end (sticky until Reset)
std::atomic<bool> endSignalSeen{false};  // CheckQuit has stopped the program for it

void OnSignal(int signal) { Interrupt(signal); }

constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int IgnoredSignals[] = {SIGPIPE, SIGXFSZ};
struct sigaction savedActions[5];
bool signalsCaught = false;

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

// Terminal escape sequences of the cursor and function keys, as BIOS scan codes.
void PushEscape(State& s) {
  uint8_t seq[8];
  int n = 0;
  while (n < 7 && StdinReadable(15)) {
    if (read(STDIN_FILENO, &seq[n], 1) != 1) break;
    ++n;
    const uint8_t c = seq[n - 1];
    if (n >= 2 && ((c >= 'A' && c <= 'Z') || c == '~')) break;
  }
  if (n == 0) {
    s.buffer.push_back(27);
    return;
  }
  uint8_t scan = 0;
  if (n >= 2 && (seq[0] == '[' || seq[0] == 'O')) {
    switch (seq[n - 1]) {
      case 'A': scan = 72; break;
      case 'B': scan = 80; break;
      case 'C': scan = 77; break;
      case 'D': scan = 75; break;
      case 'H': scan = 71; break;
      case 'F': scan = 79; break;
      case 'P': scan = 59; break;
      case 'Q': scan = 60; break;
      case 'R': scan = 61; break;
      case 'S': scan = 62; break;
      default: scan = 0; break;
    }
  }
  if (scan == 0) {
    s.buffer.push_back(27);
    return;
  }
  s.buffer.push_back(0);
  s.buffer.push_back(scan);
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

void CheckQuit() {
  if (const int signal = endSignal.load(); signal != 0 && !endSignalSeen.exchange(true))
    Halt(128 + signal);
  const int code = quitCode.exchange(-1);
  if (code >= 0) Halt(code);
}

void Interrupt(int signal) {
  int none = 0;
  endSignal.compare_exchange_strong(none, signal);  // the first signal names the end
}

int Interrupted() { return endSignal.load(); }

void CatchSignals() {
  if (signalsCaught) return;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocked read or wait returns so the request is seen
  int k = 0;
  sa.sa_handler = OnSignal;
  for (int signal : CaughtSignals) sigaction(signal, &sa, &savedActions[k++]);
  sa.sa_handler = SIG_IGN;
  for (int signal : IgnoredSignals) sigaction(signal, &sa, &savedActions[k++]);
  signalsCaught = true;
}

void ReleaseSignals() {
  if (!signalsCaught) return;
  int k = 0;
  for (int signal : CaughtSignals) sigaction(signal, &savedActions[k++], nullptr);
  for (int signal : IgnoredSignals) sigaction(signal, &savedActions[k++], nullptr);
  signalsCaught = false;
}

void RequestQuit(int code) { quitCode.store(code); }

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
    if (!s.scheduled.empty()) {  // time passes while we wait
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
  quitCode.store(-1);
  endSignal.store(0);
  endSignalSeen.store(false);
}

}  // namespace platform::keyboard
