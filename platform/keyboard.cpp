// The BIOS keyboard buffer, fed by type-ahead, scheduled keys, the window and a key source (the
// terminal).
#include "platform/keyboard.h"

#include <chrono>
#include <deque>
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
  const KeySource* source = nullptr;
  bool window = false;
  void (*pump)() = nullptr;
  void (*wait)() = nullptr;
};

State& Kbd() {
  static State s;
  return s;
}


// What the source has, waiting at most waitMs for it (-1: until a key or its end).
void Ask(State& s, int waitMs) {
  if (!s.source || s.source->ended()) return;
  for (char c : s.source->poll(waitMs)) s.buffer.push_back(uint8_t(c));
}

// `waited`: wall seconds a window run on the fixed clock has waited for this key. A person's wait
// is no time of the demo's clock, yet a key promised at a clock time comes when the wait reaches it.
void TakeDue(State& s, double waited = 0) {
  while (!s.typeAhead.empty()) {
    s.buffer.push_back(s.typeAhead.front());
    s.typeAhead.pop_front();
  }
  const double now = timer::Seconds() + waited;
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


bool KeyPressed() {
  State& s = Kbd();
  CheckQuit();
  TakeDue(s);
  if (s.buffer.empty()) Ask(s, 0);
  return !s.buffer.empty();
}

uint8_t ReadKey() {
  State& s = Kbd();
  const auto since = std::chrono::steady_clock::now();
  for (;;) {
    CheckQuit();
    const double waited = s.window && timer::FixedClock()
                              ? std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count()
                              : 0;
    TakeDue(s, waited);
    if (!s.buffer.empty()) {
      const uint8_t c = s.buffer.front();
      s.buffer.pop_front();
      return c;
    }
    if (s.pump) s.pump();
    if (!s.buffer.empty()) continue;
    // A key promised at a clock time: headless, the fixed clock steps towards it, the source
    // looked at in passing; a window waits in real time (above).
    const bool promised = !s.scheduled.empty();
    if (s.source && !s.source->ended()) {
      Ask(s, s.window ? 10 : promised ? 0 : -1);
      if (!promised || s.window || !s.buffer.empty()) continue;
    }
    // Time passes while we wait; a window run waits for a person (and its clock) instead.
    if (!s.scheduled.empty() && !s.window) {
      if (timer::FixedClock()) timer::Step();
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (s.window) {
      if (s.wait)
        s.wait();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    console::WriteLn();
    console::WriteLn("No key to read: the keyboard input has ended.");
    HaltOnError(1);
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

bool KeysBefore(double seconds) {
  const State& s = Kbd();
  return !s.buffer.empty() || !s.typeAhead.empty() ||
         (!s.scheduled.empty() && s.scheduled.front().at <= seconds);
}

void SetKeySource(const KeySource* source) { Kbd().source = source; }
void SetWindowSource(bool on) { Kbd().window = on; }
void SetEventPump(void (*pump)()) { Kbd().pump = pump; }
void SetEventWait(void (*wait)()) { Kbd().wait = wait; }

void Reset() {
  State& s = Kbd();
  s.buffer.clear();
  s.typeAhead.clear();
  s.scheduled.clear();
  s.source = nullptr;
  s.window = false;
  s.pump = nullptr;
  s.wait = nullptr;
  ResetQuit();
}

}  // namespace platform::keyboard
