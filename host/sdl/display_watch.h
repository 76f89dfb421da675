// The X server going away under the window: noticed, never fatal by itself.
#pragma once
#include <SDL.h>

namespace host::window {

// Watches the display of `window` (X11 only; nothing elsewhere). Xlib's default on a lost
// connection prints its text and calls exit() at once, with the audio thread running and every
// temporary left behind; here the loss is only noted, and Xlib gives the display up.
void WatchDisplay(SDL_Window* window);
// Whether the display went away (from then on no call may go to it: any could wait for ever).
bool DisplayLost();

}  // namespace host::window
