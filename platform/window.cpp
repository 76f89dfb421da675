// The window frontend.
#include "platform/window.h"

namespace platform::window {

bool Available() { return false; }
bool Open(bool) { return false; }
bool IsOpen() { return false; }
void Present() {}
void Pump() {}
void Close() {}

}  // namespace platform::window
