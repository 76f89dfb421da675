// The signals that end a run.
#pragma once

namespace host::signals {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the program to end (as Interrupt does) however standard input
// is; SIGPIPE and SIGXFSZ are ignored, so a write to a closed pipe or past the file size limit
// is a failed write. ReleaseSignals puts back what was there before.
void CatchSignals();
void ReleaseSignals();
// Asks the program to end as the signal would (Ctrl+C in the window).
void Interrupt(int signal);
// The signal that asked the program to end, 0 when none (async-signal-safe).
int Interrupted();

}  // namespace host::signals
