// demo: Velkor-Tandemics Q71.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/run/streams.h"
#include "runner/program.h"

int main(int argc, char** argv) {
  host::run::OpenStandardStreams();
  try {
    return DemoMain(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {  // nothing should come this far; if it does, one line
    std::fprintf(stderr, "demo: %s\n", e.what());
    return 2;
  }
}
