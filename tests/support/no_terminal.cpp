// Every test program starts with /dev/null as its standard input: the programs its tests start
// (the demo, the data generator, ffmpeg, the window scripts) and the demo run inside the test
// program itself read no key typed into the terminal the tests were started from (a key ends
// the show early). A closed standard input is filled the same way, so no file a test opens
// becomes descriptor 0. A test that wants a terminal makes one of its own (a pty).
#include <fcntl.h>
#include <unistd.h>

namespace {

const bool inputDetached = [] {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fd == STDIN_FILENO) return fcntl(fd, F_SETFD, 0) == 0;
  const bool moved = dup2(fd, STDIN_FILENO) == STDIN_FILENO;
  close(fd);
  return moved;
}();

}  // namespace
