// The process's standard streams.
#pragma once

namespace host::run {

// Standard input, output or error closed when the program starts: /dev/null takes its place (for
// output opened read-only, so every write fails and is reported), so no file the program opens
// later can be taken for one of them.
void OpenStandardStreams();
// Whether standard error is a terminal (a console).
bool StandardErrorIsTerminal();

}  // namespace host::run
