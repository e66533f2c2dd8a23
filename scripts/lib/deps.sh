# missing_packages PKG...: prints those of the Debian packages that are not installed.
missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}

# ensure_packages PKG...: makes sure the Debian packages are installed. As root, installs what is
# missing; otherwise prints the apt-get line to run and fails.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# The packages every build needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev)
# The Windows x86-64 build and its tests under wine (scripts/windows/test): the mingw-w64 cross
# compiler (posix threads) and binutils with windres, GoogleTest's sources to build for the
# target, and wine with its 64-bit loader.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64)
# The simulator host (simulator/): SDL2 for the window and input, OpenGL through Mesa (llvmpipe,
# also headless through EGL), FreeType and fontconfig for the text, libpng for screenshots, the
# overlay's font (IPAPGothic) and the ribbon's, Xvfb with xauth for the window tests and xdotool to
# drive them as a person does (pointer moves, clicks, keys, resizes).
SIMULATOR_PACKAGES=(libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libfreetype-dev libfontconfig-dev libpng-dev fonts-ipafont-gothic fonts-dejavu-core xvfb xauth
  xdotool)
# The plugin validator's libFuzzer target (validator/): clang with its runtimes (libFuzzer and the
# sanitizers).
VALIDATOR_PACKAGES=(clang libclang-rt-14-dev)
# The style checks (scripts/lint): clang-format and clang-tidy with run-clang-tidy.
LINT_PACKAGES=(clang-format clang-tidy)
