// The port's own options (all begin with "--"); the demo's parameters are what remains.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/run/run.h"

struct PortOptions {
  host::run::Options run;  // the run: frontend, clock and outputs (host::run::Start)
  std::string dataDir;     // empty: not given (FindDataDir looks for it)
  uint32_t heapBytes = 0;  // 0 = the default budget
  int cores = 1;           // cores a headless run draws on (more only when asked for)
  std::string keys;        // type-ahead
  std::vector<std::pair<double, uint8_t>> keysAt;
  bool help = false;
  bool version = false;
  bool showFades = false;  // show the opening fade from white and the pattern flash
  std::vector<std::string> params;  // the demo's own parameters, in order
};

// Parses argv[1..]; on a bad option returns the one-line error in `error`.
std::optional<PortOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The --help text.
std::string HelpText();
