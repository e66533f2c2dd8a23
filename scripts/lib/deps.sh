# missing_packages PKG...: prints those of the Debian packages that are not installed.
missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}

# ensure_packages PKG...: makes sure the Debian packages are installed. As root, installs what is
# missing and says so in one line; apt's own output goes to build/packages.log (or
# $QUARNEL_PACKAGE_LOG), whose end is shown when it fails. Otherwise prints the command to run as
# root and fails.
ensure_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    local log="${QUARNEL_PACKAGE_LOG:-$PWD/build/packages.log}"
    mkdir -p "$(dirname "$log")"
    printf 'Installing %d Debian packages (%s), log in %s ... ' "${#missing[@]}" "${missing[*]}" \
      "$log" >&2
    if { DEBIAN_FRONTEND=noninteractive apt-get update -q &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    } >>"$log" 2>&1; then
      echo "done" >&2
    else
      echo "failed:" >&2
      tail -n 20 "$log" >&2
      return 1
    fi
  else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root (su -, or sudo where it is set up), then run this again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
}

# The packages every build needs (lld: the Linux builds link with it; xmllint: the contract report
# test checks a JUnit file against its schema).
BUILD_PACKAGES=(cmake ninja-build g++ lld pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-utils)
# The Windows x86-64 build and its tests under wine (scripts/windows/test): the mingw-w64 cross
# compiler (posix threads) and binutils with windres, GoogleTest's sources to build for the
# target, and wine with its 64-bit loader.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64)
# The simulator host (simulator/): SDL2 for the window and input, OpenGL through Mesa (llvmpipe,
# also headless through EGL), FreeType and fontconfig for the text, libpng for screenshots, the
# overlay's font (IPAPGothic) and the ribbon's, cairo for the plots, and Xvfb with xauth and
# xdotool (real key presses) for the window tests.
SIMULATOR_PACKAGES=(libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libfreetype-dev libfontconfig-dev libpng-dev libcairo2-dev fonts-ipafont-gothic
  fonts-dejavu-core xvfb xauth xdotool)
# The plugin validator's libFuzzer target (validator/): clang with its runtimes (libFuzzer and the
# sanitizers).
VALIDATOR_PACKAGES=(clang libclang-rt-14-dev)
# The style checks (scripts/lint): clang-format and clang-tidy with run-clang-tidy.
LINT_PACKAGES=(clang-format clang-tidy)
