// q71: Velkor-Tandemics Q71.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "host/run/streams.h"
#include "platform/runtime.h"
#include "program/program.h"

// The code goes out by exit, not by main's return: on the page, main comes back only after the
// browser's turns, when its return value no longer reaches anyone and only exit tells the code.
int main(int argc, char** argv) {
  host::run::OpenStandardStreams();
  int code = 2;
  try {
    code = DemoMain(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {  // nothing should come this far; if it does, one line
    platform::PortMessage(e.what());
  }
  std::exit(code);
}
