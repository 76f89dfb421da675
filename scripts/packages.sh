# The Debian packages the project builds, runs and tests with (sourced by play and test).
DEMO_PACKAGES="build-essential cmake ninja-build pkg-config git
  libsdl2-dev libopenmpt-dev libpng-dev zlib1g-dev libcairo2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev fonts-dejavu-core python3-pil
  ffmpeg sox openmpt123 xvfb xauth xdotool x11-apps clang libclang-rt-14-dev
  dpkg-dev file lintian desktop-file-utils appstream mandoc"
# The web version (scripts/web): the compiler, the sources' tools, node and the browser of its tests.
DEMO_WEB_PACKAGES="emscripten dpkg-dev nodejs chromium"  # npm too, where node came without it
# The builds for other processors (scripts/cross ARCH): the cross compilers, qemu-user to run there,
# dpkg-deb to unpack the target's packages (the riscv64 compiler only when that one is asked for).
DEMO_CROSS_PACKAGES="g++-aarch64-linux-gnu qemu-user dpkg-dev"
DEMO_CROSS_RISCV64_PACKAGES="g++-riscv64-linux-gnu"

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
