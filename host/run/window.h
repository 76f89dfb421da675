// What the run asks of a frontend (the SDL window or the page): show the screen, deliver keys.
#pragma once
#include <cstdint>

namespace host::window {

// True when a display can be opened.
bool Available();
// Opens the window; false when it cannot.
bool Open(bool fullscreen);
bool IsOpen();
// Shows the machine's screen now (text mode or mode 13h).
void Present();
// Handles window events: keys to the keyboard buffer, port keys, closing.
void Pump();
void Close();

// Pause and F9 ask for a pause and for the end of it (port keys: the demo never sees them).
bool PauseAsked();
// The window's title says what the run is doing: playing, paused, or skipping ahead to the
// scene it starts at.
enum class Status { Playing, Paused, Skipping };
void SetStatus(Status status);
// While paused: handles events, keeps the window drawn, and waits a little.
void WaitPaused();

}  // namespace host::window
