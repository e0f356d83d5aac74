#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, only those missing:
#   scripts/install-deps.sh [build] [test] [fuzz]     (no group: all three)
# build: the program, its manual and the example makers (what `make demo` needs);
# test: GoogleTest, the X11 test libraries, the virtual X server and window manager of the window's
#   tests and screenshots, and the command-line judges of the tests (xmllint, xmlsec1, openssl,
#   pdftotext);
# fuzz: clang and its sanitizer runtimes for the fuzzing harnesses.
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6network6
  libssl-dev
  libxml2-dev
  libxmlsec1-dev libxmlsec1-openssl
  libxcb1-dev
)
test=(
  libgtest-dev libgmock-dev
  libx11-dev libxtst-dev
  xvfb xauth xdotool openbox imagemagick python3
  openssl libxml2-utils xmlsec1 poppler-utils
)
fuzz=(clang libclang-rt-dev)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build test fuzz)
packages=()
for group in "${groups[@]}"; do
  case "$group" in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    *) echo "install-deps: unknown group \"$group\" (build, test or fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
