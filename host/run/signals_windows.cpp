// The console's events that end a run, on Windows, as the POSIX signals they stand for: Ctrl+C
// as SIGINT, Ctrl+Break as SIGQUIT (the keyboard's other stop key), the console closing, the
// user logging off or the system shutting down as SIGHUP. Each asks the program to end
// (platform/quit.h) with 128 + that number.
#include "host/run/signals.h"

#include <windows.h>

#include <csignal>

#include "platform/quit.h"

namespace host::signals {
namespace {

// POSIX's numbers, which Windows' C library does not name.
constexpr int Hangup = 1;  // SIGHUP
constexpr int Quit = 3;    // SIGQUIT

bool signalsCaught = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: platform::QuitBySignal(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: platform::QuitBySignal(Quit); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process when this returns: the run is given the time Windows allows
      // (five seconds) to end by itself, its outputs removed or put in place.
      platform::QuitBySignal(Hangup);
      Sleep(5000);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void CatchSignals() {
  if (signalsCaught) return;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  signalsCaught = true;
}

void ReleaseSignals() {
  if (!signalsCaught) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  signalsCaught = false;
}

const char* Name(int signal) {
  switch (signal) {
    case SIGINT: return "Ctrl+C";
    case Quit: return "Ctrl+Break";
    case Hangup: return "the console closing";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

}  // namespace host::signals
