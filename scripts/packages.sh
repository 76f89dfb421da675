# The Debian packages the project needs, by what needs them (sourced by the scripts).
# Building the program and its data pack, and playing it (ffmpeg makes the video of a run with
# no display): scripts/play.
DEMO_PACKAGES="build-essential cmake ninja-build pkg-config git
  libsdl2-dev libopenmpt-dev libpng-dev zlib1g-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra ffmpeg"
# The Debian package (scripts/package): the shared-library dependencies and CPack's file check.
DEMO_PACKAGE_PACKAGES="dpkg-dev file"
# The tests (scripts/test, besides the three sets above and below): GoogleTest and Google
# Benchmark, the compiler cache, the fuzzers' clang, the tools that read the outputs (ffmpeg's
# ffprobe, sox, openmpt123, Pillow), the virtual display and its key and window tools, strace (a
# window's connection to the display broken at a chosen read), and the package's checkers.
DEMO_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev ccache clang libclang-rt-14-dev
  python3 python3-pil sox openmpt123 xvfb xauth xdotool x11-apps strace
  lintian desktop-file-utils appstream mandoc"
# The web version (scripts/web): the compiler, the sources' tools, node and the browser of its tests.
DEMO_WEB_PACKAGES="emscripten dpkg-dev nodejs chromium"  # npm too, where node came without it
# The builds for other processors (scripts/cross ARCH): the cross compilers, qemu-user to run there,
# dpkg-deb to unpack the target's packages (the riscv64 compiler only when that one is asked for).
DEMO_CROSS_PACKAGES="g++-aarch64-linux-gnu qemu-user dpkg-dev"
DEMO_CROSS_RISCV64_PACKAGES="g++-riscv64-linux-gnu"
# The Windows build (scripts/windows): the MinGW-w64 compilers, Wine to run what they build,
# dpkg-dev to fetch the libraries' sources, zip and unzip for the release (scripts/package windows).
DEMO_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine64 dpkg-dev zip unzip"

# Installs what is missing of the given packages (default: DEMO_PACKAGES).
demo_install_packages() {
  local missing=()
  for p in ${*:-$DEMO_PACKAGES}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
