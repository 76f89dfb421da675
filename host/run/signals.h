// The signals that end a run.
#pragma once

namespace host::signals {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the program to end (platform::QuitBySignal, which
// platform::QuitSignal then tells) however standard input is; SIGPIPE and SIGXFSZ are ignored, so
// a write to a closed pipe or past the file size limit is a failed write. ReleaseSignals puts back
// what was there before.
void CatchSignals();
void ReleaseSignals();
// The name of a signal that ends a run ("SIGINT"), or "a signal".
const char* Name(int signal);

}  // namespace host::signals
