// The process's standard streams, on Windows; and the C run-time's multibyte characters as
// UTF-8.
#include "host/run/streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>

// Every name the program holds is UTF-8 (the manifest makes it Windows' code page, so the
// arguments, fopen and the console are UTF-8 too), but the C run-time's mbrtowc reads a byte
// as one character in every locale it can set, and the standard library's file names (a
// std::filesystem::path made from a std::string) go through it. This one reads UTF-8, and the
// program links it (with the two functions the run-time keeps beside it) in place of the
// run-time's: it lives beside OpenStandardStreams, which main calls, so it is always linked.
extern "C" size_t mbrtowc(wchar_t* to, const char* from, size_t n, mbstate_t*) {
  if (!from) return 0;
  if (n == 0) return size_t(-2);
  const unsigned char lead = static_cast<unsigned char>(*from);
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
  if (length > n) return size_t(-2);  // incomplete: more bytes to come
  wchar_t w[2];
  // One UTF-16 unit only: a character beyond the Basic Multilingual Plane has no wchar_t here.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, from, int(length), w, 2) != 1) return size_t(-1);
  if (to) *to = w[0];
  return w[0] == 0 ? 0 : length;
}

extern "C" size_t mbrlen(const char* from, size_t n, mbstate_t* state) {
  return mbrtowc(nullptr, from, n, state);
}

extern "C" size_t mbsrtowcs(wchar_t* to, const char** from, size_t n, mbstate_t* state) {
  size_t made = 0;
  for (const char* p = *from; !to || made < n; ++made) {
    wchar_t c = 0;
    const size_t used = mbrtowc(&c, p, 4, state);
    if (used == size_t(-1) || used == size_t(-2)) return size_t(-1);
    if (to) to[made] = c;
    if (used == 0) {  // the end: the source is used up
      if (to) *from = nullptr;
      return made;
    }
    p += used;
    if (to) *from = p;
  }
  return made;
}

namespace host::run {

// A program Windows starts without a console (detached, or where none can be made) has no
// standard streams: its text then goes nowhere, as a windowed program's does, and no key comes.
void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != intptr_t(INVALID_HANDLE_VALUE) && _get_osfhandle(fd) != -2) continue;
    const int null = _wopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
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
