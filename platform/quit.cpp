// Program end and the requests to end it.
#include "platform/quit.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> quitCode{-1};
std::atomic<int> endSignal{0};          // the signal that asked for the end (sticky until reset)
std::atomic<bool> endSignalSeen{false};  // CheckQuit has stopped the program for it
std::string outputFailure;
bool endedOnError = false;

}  // namespace

void Halt(int code) { throw ProgramExit{code}; }

void HaltOnError(int code) {
  endedOnError = true;
  Halt(code);
}

bool EndedOnError() { return endedOnError; }

void RequestQuit(int code) { quitCode.store(code); }

void QuitBySignal(int signal) {
  int none = 0;
  endSignal.compare_exchange_strong(none, signal);  // the first signal names the end
}

int QuitSignal() { return endSignal.load(); }

void CheckQuit() {
  if (const int signal = endSignal.load(); signal != 0 && !endSignalSeen.exchange(true))
    Halt(128 + signal);
  const int code = quitCode.exchange(-1);
  if (code >= 0) Halt(code);
}

void OutputFailed(const std::string& message) {
  if (outputFailure.empty()) outputFailure = message.empty() ? "an output failed" : message;
  RequestQuit(2);
}

std::string TakeOutputFailure() {
  std::string m;
  m.swap(outputFailure);
  return m;
}

void ResetQuit() {
  quitCode.store(-1);
  endSignal.store(0);
  endSignalSeen.store(false);
  endedOnError = false;
}

}  // namespace platform
