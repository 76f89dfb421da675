// The two folders of paths.h, from the build (DEMO_TEST_SOURCE_DIR, DEMO_TEST_BINARY_DIR).
#include "tests/support/paths.h"

namespace testsupport {

const std::string& SourceDir() {
  static const std::string dir = DEMO_TEST_SOURCE_DIR;
  return dir;
}

const std::string& BinaryDir() {
  static const std::string dir = DEMO_TEST_BINARY_DIR;
  return dir;
}

}  // namespace testsupport
