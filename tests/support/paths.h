// The folders the tests read from: the project's sources and the build's own tree. Only
// paths.cpp is compiled with the two names, so no other test's compile command holds a path of
// this clone and a compiler cache shares those objects between clones in other folders.
#pragma once
#include <string>

namespace testsupport {

const std::string& SourceDir();  // absolute, no trailing '/'
const std::string& BinaryDir();  // absolute, no trailing '/'

}  // namespace testsupport

#define DEMO_SOURCE_DIR (::testsupport::SourceDir())
#define DEMO_BINARY_DIR (::testsupport::BinaryDir())
