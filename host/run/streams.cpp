// The process's standard streams.
#include "host/run/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace host::run {

// Probes descriptors 0 to 2 in ascending order and puts /dev/null on closed ones.
void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    // open returns the lowest free number, normally fd itself, which must then stay open.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace host::run
