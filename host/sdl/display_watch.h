// The X server going away under the window: the program ends at once, cleanly.
#pragma once

namespace host::window {

// Watches the X displays SDL's video opens (X11 only; nothing elsewhere): called before SDL's
// video set-up, it covers every connection from its first request to the program's end. Xlib's
// default on a lost connection prints its text and calls exit() at once, with every temporary
// left to the exit's order; and a handler that returns lets the SDL call in progress go on into
// the dead connection, where it crashes (a request into no buffer), trips an assertion of
// libxcb or waits for ever (for a window to be mapped). So the loss ends the program right in
// the handler, as an end on an error does: the run's temporaries removed, one line, exit code 1
// (host::run::EndAtOnce).
void WatchDisplay();

}  // namespace host::window
