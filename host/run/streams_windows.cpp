// The process's standard streams, on Windows.
#include "host/run/streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace host::run {

void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != intptr_t(INVALID_HANDLE_VALUE) && _get_osfhandle(fd) != -2) continue;
    const int null = _wopen(L"NUL", fd == 2 ? _O_WRONLY : _O_RDONLY);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  // The console shows the UTF-8 text the program writes (names of files) as such.
  SetConsoleOutputCP(CP_UTF8);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace host::run
