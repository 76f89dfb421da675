// The program's end: Halt, and the requests to end that come from outside the demo's code (a
// closed window, a failed output, a signal), seen at the next key wait or frame end.
#pragma once
#include <string>

namespace platform {

// Thrown by Halt and RunError; caught in main (and by tests), which runs the exit procedures.
struct ProgramExit {
  int code;
};

// Ends the program with `code`.
[[noreturn]] void Halt(int code);

// Ends the program with `code` after one of the demo's own error messages (a missing file, the
// sound set-up's message, a run-time error): a run that ended so puts no output in place.
[[noreturn]] void HaltOnError(int code);
// Whether the program ended so (until ResetQuit).
bool EndedOnError();

// A closed window or a failed output asks the program to end: the next KeyPressed, ReadKey or
// frame end stops it with this code.
void RequestQuit(int code);
// A signal asks the program to end with code 128 + its number; the first one names the end
// (async-signal-safe).
void QuitBySignal(int signal);
// The signal that asked the program to end, 0 when none (async-signal-safe).
int QuitSignal();
// Throws ProgramExit when an end was requested (a signal first: code 128 + its number).
void CheckQuit();

// An output of the port failed (a recorder, standard output): keeps the first one-line message
// and asks the program to end with exit code 2 at its next frame end or key wait.
void OutputFailed(const std::string& message);
// The message kept by OutputFailed (empty when none), forgotten by this call; main writes it.
std::string TakeOutputFailure();

// No request to end, no failure kept (tests).
void ResetQuit();

}  // namespace platform
