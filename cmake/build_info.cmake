# Writes program/build_info.h: the project's version, git's description of the source when it is
# a checkout, the optional parts of this build and the data pack's path from the program's
# folder. Run at every build; the file is replaced only when its text changes, so nothing is
# compiled again for nothing.
#   cmake -DSOURCE_DIR=... -DOUT=... -DVERSION=... -DPARTS=... -DDATA_FROM_BIN=... -P build_info.cmake
set(describe "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --tags --always --dirty
                  OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(describe "")
  endif()
endif()
file(CONFIGURE OUTPUT ${OUT} CONTENT [[
// Written by cmake/build_info.cmake at build time.
#pragma once
#define DEMO_VERSION "@VERSION@"
#define DEMO_GIT_DESCRIBE "@describe@"
#define DEMO_PARTS "@PARTS@"
#define DEMO_DATA_FROM_BIN "@DATA_FROM_BIN@"
]] @ONLY)
