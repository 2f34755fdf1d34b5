#!/usr/bin/env bash
# Installs what building and testing need on Debian, when it is missing.
# Run as root (or with sudo available).
#   scripts/deps.sh [--run] [PACKAGE...]
# --run: only what building and starting the program need (scripts/run);
# otherwise the test tools too. Packages named are added.
set -euo pipefail

# Building and running: the compiler, CMake, Qt, the JSON library the
# contacts formats use, the code-page detector and the transliterator of
# their import, and the phone-number library their merges compare by.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev nlohmann-json3-dev libuchardet-dev libicu-dev libphonenumber-dev)
if [ "${1:-}" = "--run" ]; then
  shift
else
  # The tests: GoogleTest, the sanitizers' and fuzzers' compiler, clang-tidy,
  # the vCard reader the exports are checked with, the tool's locales.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 python3-vobject locales clang clang-tidy
             libclang-rt-14-dev desktop-file-utils)
  # The real-display tests: an X server, a window manager, input through
  # XTEST, and screenshots of a failure.
  packages+=(xvfb openbox x11-utils libx11-dev libxtst-dev imagemagick)
  # What a screen reader finds: a session bus, the accessibility bus, and
  # Debian's AT-SPI binding for Python.
  packages+=(dbus-daemon at-spi2-core python3-pyatspi)
  # A phone book up to a CardDAV server and back.
  packages+=(radicale xandikos vdirsyncer)
  # Runs stopped at a chosen write (SIGKILL, ENOSPC) by its fault injection.
  packages+=(strace)
  # The Debian package: its checks and its install test.
  packages+=(lintian mandoc man-db appstream shared-mime-info bash-completion)
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
