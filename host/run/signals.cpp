// The signals that end a run: each asks the program to end (platform/quit.h).
#include "host/run/signals.h"

#include <csignal>
#include <iterator>

#include "platform/quit.h"

namespace host::signals {
namespace {

void OnSignal(int signal) { platform::QuitBySignal(signal); }

constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int IgnoredSignals[] = {SIGPIPE, SIGXFSZ};
struct sigaction savedActions[std::size(CaughtSignals) + std::size(IgnoredSignals)];
bool signalsCaught = false;

}  // namespace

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

const char* Name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

}  // namespace host::signals
