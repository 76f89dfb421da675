# Cross-compiling with Debian's cross compilers into a sysroot of Debian's own packages for the
# target (scripts/cross). Set DEMO_CROSS_ARCH (aarch64, riscv64) and DEMO_CROSS_SYSROOT.
set(CMAKE_SYSTEM_NAME Linux)
# try_compile reads this file again in the same process: hand it the two settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEMO_CROSS_ARCH DEMO_CROSS_SYSROOT)
set(CMAKE_SYSTEM_PROCESSOR ${DEMO_CROSS_ARCH})
set(triple ${DEMO_CROSS_ARCH}-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_SYSROOT ${DEMO_CROSS_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
# Programs built here (makedata in the build, the tests in ctest) run under qemu-user.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${DEMO_CROSS_ARCH};-L;${DEMO_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${DEMO_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${DEMO_CROSS_SYSROOT}/usr/lib/${triple}/pkgconfig:${DEMO_CROSS_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${DEMO_CROSS_SYSROOT})
# The libraries' own dependencies, found at link time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${DEMO_CROSS_SYSROOT}/usr/lib/${triple}:${DEMO_CROSS_SYSROOT}/lib/${triple}:${DEMO_CROSS_SYSROOT}/usr/lib/${triple}/pulseaudio")
