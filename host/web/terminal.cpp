// The page has no terminal: no key comes from standard input, and there is nothing to restore.
#include "host/terminal/terminal.h"

namespace host::terminal {

void UseStdin(bool) {}
void Restore() {}
uint8_t ScanCode(std::string_view) { return 0; }

}  // namespace host::terminal
