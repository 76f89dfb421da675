// An ffmpeg's messages in a temporary file that Windows keeps in memory where it can and removes
// when it is closed.
#include "host/output/ffmpeg.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace host::ffmpeg {

Log::Log() : fd_(-1) {
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH + 1, dir) || !GetTempFileNameW(dir, L"q71", 0, name)) return;
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  fd_ = _open_osfhandle(intptr_t(h), _O_BINARY);
  if (fd_ < 0) CloseHandle(h);
}

Log::~Log() {
  if (fd_ >= 0) _close(fd_);
}

std::string Log::Text() const {
  std::string text;
  if (fd_ < 0) return text;
  const __int64 end = _telli64(fd_);
  char buf[4096];
  for (__int64 at = 0;;) {  // read from the start, the offset then put back
    if (_lseeki64(fd_, at, SEEK_SET) < 0) break;
    const int n = _read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
    at += n;
  }
  if (end >= 0) _lseeki64(fd_, end, SEEK_SET);
  return text;
}

}  // namespace host::ffmpeg
